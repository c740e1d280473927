// The page's state and every action the user can take. Components read from
// here and call the actions; the actions update the settings, tell the
// plug-in (through the bridge) or the browser preview, and schedule a save.

import * as api from './api';
import { Bridge, SLOTS } from './bridge/bridge';
import type { Analysis, Character, FixName, FixState, HostGrid, LevelMatchState, MonitorSource, ReferencePick, SlotStatus, SlotsState } from './bridge/types';
import { announced, replay, restore, serialise } from './state/savedState';
import { CorrelationHistory } from './corrHistory';
import { type DisplaySettings, MAX_GAIN, type RefSlot, type Settings, type TrackRef, defaultSettings, normaliseBands } from './state/settings';
import { Preview } from './preview';

const SAVE_DELAY_MS = 400;
/** Ticks without a measurement after which the last one is no longer shown. */
const STALE_TICKS = 5;
const TOKEN_KEY = 'calyra.token';
const now = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());

export interface Live {
  token: string;
  analysis: Analysis | null;
  analysisSerial: number;
  fix: FixState | null;
  lm: LevelMatchState | null;
  grid: HostGrid | null;
  playhead: number;
  bypassed: boolean;
  armFailure: string; // "fetch" or "decode" from the plug-in, until the next track
  note: string; // about the saved settings
  message: string; // the last plain-language answer to something the user did
  signInNote: string; // why the page is signed out, when it was not the user's doing
  corrHistory: CorrelationHistory; // each tick's correlation of both sources
  peakReset: number; // counts the user's resets of the spectrum's peak hold
  /** Every reference slot as the plug-in last reported them; null from a
   *  plug-in that holds one reference only, and outside the plug-in. */
  slots: SlotsState | null;
}

const NO_CLIP: SlotStatus = { stage: 0, len: 0, evicted: false };

/** Whether a slot's clip is in the plug-in, ready to play. */
export const slotArmed = (s: SlotStatus): boolean => s.stage === 2 || s.stage === 3 || s.len > 0;

export class App {
  settings: Settings = defaultSettings();
  readonly live: Live = {
    token: '',
    analysis: null,
    analysisSerial: 0,
    fix: null,
    lm: null,
    grid: null,
    playhead: 0,
    bypassed: false,
    armFailure: '',
    note: '',
    message: '',
    signInNote: '',
    corrHistory: new CorrelationHistory(),
    peakReset: 0,
    slots: null,
  };
  readonly bridge: Bridge;
  readonly preview = new Preview();
  /** Whether the page was opened by the plug-in (its address says so). */
  readonly pluginPage: boolean;
  /** Position the next play starts from. */
  cue = 0;
  /** Where each slot was left, for its next play. */
  private slotCue: number[] = new Array<number>(SLOTS).fill(0);
  /** Slots of a reopened project still to be armed in the background, one a tick. */
  private toArm: number[] = [];

  /** Whether the analysis view is on screen (the scope's points are asked for only then). */
  private analysisShown = true;
  /** The analysis detail last asked of the plug-in, as sent. */
  private detailSent = '';
  private ticksSinceAnalysis = 0;
  private analysisThisTick = false;
  private listeners = new Set<() => void>();
  private tokenListeners = new Set<() => void>();
  private saveTimer: ReturnType<typeof setTimeout> | null = null;
  private lastSaved = '';
  /** The plug-in hands its saved settings over once; until then nothing is saved. */
  private adopted = false;

  constructor(win: Record<string, unknown>, search: string) {
    this.pluginPage = new URLSearchParams(search).get('plugin') === '1';
    this.bridge = new Bridge(win, {
      authToken: (t) => this.tokenChanged(t),
      playhead: (s) => {
        // Read every frame by the transport; no settings-driven part shows it,
        // so a new position (every tick) re-renders nothing.
        this.live.playhead = s;
      },
      hostGrid: (g) => {
        this.live.grid = g;
      },
      analysis: (a) => {
        this.live.analysis = a;
        this.live.analysisSerial++;
        this.analysisThisTick = true;
        this.live.corrHistory.push(now(), a.ref.corr, a.proj.corr);
      },
      fixState: (f) => {
        this.live.fix = f;
      },
      levelMatch: (s) => {
        this.live.lm = s;
      },
      bypassed: (b) => {
        // Pushed on every tick: when measurements stop coming (the analyzer
        // went off on the plug-in's side), frozen numbers would mislead.
        this.ticksSinceAnalysis = this.analysisThisTick ? 0 : this.ticksSinceAnalysis + 1;
        this.analysisThisTick = false;
        if (this.ticksSinceAnalysis > STALE_TICKS && this.live.analysis) {
          this.live.analysis = null;
          this.live.analysisSerial++;
        }
        if (b !== this.live.bypassed) {
          this.live.bypassed = b;
          this.changed();
        }
      },
      adoptDawState: (text) => this.adopt(text),
      nativeReference: (p) => this.nativeReference(p),
      clipArmFailed: (reason) => {
        this.live.armFailure = reason;
        this.changed();
      },
      slots: (state) => this.slotsPushed(state),
    });
    if (!this.pluginPage) {
      try {
        this.live.token = localStorage.getItem(TOKEN_KEY) ?? '';
      } catch {
        this.live.token = '';
      }
    }
    this.preview.onChange = () => {
      this.live.playhead = this.preview.position;
      this.changed();
    };
  }

  get native(): boolean {
    return this.bridge.native;
  }

  get playing(): boolean {
    return this.native ? this.bridge.enginePlaying : this.preview.playing;
  }

  get position(): number {
    if (this.playing) return this.native ? this.live.playhead : this.preview.position;
    return this.cue;
  }

  private wasPlaying = false;

  /** Called every frame: when the plug-in stopped on its own (the host
   *  stopped, the region ended), the next play starts where it left off. */
  observe(): void {
    const playing = this.playing;
    if (this.wasPlaying && !playing && this.native) this.cue = this.live.playhead;
    this.wasPlaying = playing;
  }

  get armStage(): number {
    return this.bridge.pluginInfo?.armStage ?? 0;
  }

  /** The active slot: its track, region and gain are the ones played and shown. */
  get slot(): RefSlot {
    return this.settings.slots[this.settings.active];
  }

  get track(): TrackRef | null {
    return this.slot.track;
  }

  /** Whether the plug-in holds several references (older ones hold one). */
  get slotsShown(): boolean {
    return this.native && this.live.slots !== null;
  }

  /** A slot's clip in the plug-in. The plug-in's own info describes its active
   *  slot (also in plug-ins that hold one reference). */
  slotStatus(index: number): SlotStatus {
    const all = this.live.slots;
    const listed = all?.slots[index] ?? NO_CLIP;
    const info = this.bridge.pluginInfo;
    if (info && index === (all ? all.active : this.settings.active)) {
      return { stage: info.armStage, len: Math.max(0, info.clipLen), evicted: listed.evicted };
    }
    return listed;
  }

  /** Whether the reference can be heard: the active slot's clip is armed (in
   *  the browser: the preview has its audio). */
  get referenceReady(): boolean {
    if (!this.native) return this.preview.ready;
    return slotArmed(this.slotStatus(this.settings.active));
  }

  subscribe(fn: () => void): void {
    this.listeners.add(fn);
  }

  onToken(fn: () => void): void {
    this.tokenListeners.add(fn);
  }

  /** Something visible changed; listeners redraw on the next frame. */
  changed(): void {
    for (const fn of this.listeners) fn();
  }

  private edit(fn: (s: Settings) => void): void {
    fn(this.settings);
    this.changed();
    this.scheduleSave();
  }

  /** One setting the plug-in takes as it is: store it, send it. */
  private apply<K extends keyof Settings>(key: K, value: Settings[K], send: (v: Settings[K]) => void): void {
    this.edit((s) => {
      s[key] = value;
    });
    send(value);
  }

  private scheduleSave(): void {
    if (!this.native || !this.adopted) return;
    if (this.saveTimer !== null) clearTimeout(this.saveTimer);
    this.saveTimer = setTimeout(() => {
      this.saveTimer = null;
      const text = serialise(this.settings);
      if (text !== this.lastSaved) {
        this.lastSaved = text;
        this.bridge.dawState(text);
      }
    }, SAVE_DELAY_MS);
  }

  private adopt(text: string): void {
    const { settings, note } = restore(text);
    this.settings = settings;
    this.live.note = note;
    this.adopted = true;
    // Nothing is saved until the user changes something: a text from a newer
    // version stays in the project for that version to read.
    this.lastSaved = text;
    this.slotCue = settings.slots.map((s) => (s.loop.on ? s.loop.a : 0));
    this.cue = this.slotCue[settings.active];
    replay(settings, this.bridge);
    // The active slot is announced with the replay; the others follow in the
    // background, one a tick, once the plug-in says it holds slots.
    this.toArm = settings.slots.map((_, i) => i).filter((i) => i !== settings.active && settings.slots[i].track !== null);
    this.sendDetail(true);
    this.changed();
  }

  dismissNote(): void {
    this.live.note = '';
    this.changed();
  }

  // Sign-in

  private tokenChanged(token: string): void {
    if (token === this.live.token) return;
    this.live.token = token;
    if (token) this.live.signInNote = '';
    if (!this.native) {
      try {
        if (token) localStorage.setItem(TOKEN_KEY, token);
        else localStorage.removeItem(TOKEN_KEY);
      } catch {
        // Private windows may refuse storage; the token then lasts this visit.
      }
    }
    for (const fn of this.tokenListeners) fn();
    this.changed();
  }

  async signIn(code: string): Promise<void> {
    const token = await api.login(code.trim());
    this.bridge.setAuthToken(token);
    this.tokenChanged(token);
  }

  /** The service refused the token the page holds (401): the page is signed
   *  out, the plug-in forgets its stored copy, and the user is told why. */
  tokenRefused(token: string): void {
    if (!token || token !== this.live.token) return;
    this.bridge.refuseToken(token);
    this.tokenChanged('');
    this.live.signInNote = 'The stored access code was not accepted. Sign in with the current one.';
    this.changed();
  }

  signOut(): void {
    const old = this.live.token;
    this.live.signInNote = '';
    this.bridge.logout();
    this.tokenChanged('');
    void api.logout(old);
  }

  // Track and transport

  /** Puts a track in the active slot, or with `slot` in that one, which then
   *  becomes the active one. */
  chooseTrack(track: TrackRef, play = true, slot = this.settings.active): void {
    // A library track is announced by title and artist alone: the plug-in then
    // plays the service's original file ("/api/track-raw", with the MP3 as a
    // fallback) and offers the MP3 for dragging. Its own url would serve the
    // MP3 for both.
    if (track.id) track = { ...track, url: '' };
    if (slot !== this.settings.active && this.slotsShown && slot >= 0 && slot < SLOTS) {
      // The new track's region starts empty; the plug-in runs the slot change
      // before it reads the current track, so both go in this tick.
      this.edit((s) => {
        s.slots[slot].loop = { a: 0, b: 0, on: s.slots[slot].loop.on };
      });
      this.selectSlot(slot, false);
    }
    this.toArm = this.toArm.filter((i) => i !== this.settings.active);
    this.edit((s) => {
      const active = s.slots[s.active];
      active.track = track;
      active.loop = { a: 0, b: 0, on: active.loop.on };
    });
    this.cue = 0;
    this.live.armFailure = '';
    this.live.message = '';
    this.live.playhead = 0;
    this.announceTrack();
    this.preview.loop = this.slot.loop;
    if (!this.native) void this.preview.load(track, this.live.token, play);
    else if (play) this.play();
  }

  /** The first slot without a track, -1 when all hold one. */
  freeSlot(): number {
    return this.settings.slots.findIndex((s) => s.track === null);
  }

  private announceTrack(): void {
    this.bridge.setCurrentTrack(announced(this.track));
  }

  /** Makes another slot the active one. The plug-in gets the slot's region
   *  and gain with the change, so a slot armed again after a reopened
   *  project plays its own region. `keepPosition`, by default the "Same
   *  passage" choice of the slot left: the new one starts as far into its
   *  region as the old one was. */
  selectSlot(index: number, keepPosition = this.slot.samePassage): void {
    if (!this.slotsShown || !Number.isInteger(index) || index < 0 || index >= SLOTS || index === this.settings.active) return;
    const from = this.slot;
    const into = Math.max(0, this.position - from.loop.a);
    this.slotCue[this.settings.active] = this.position;
    this.edit((s) => {
      s.active = index;
    });
    const to = this.slot;
    this.toArm = this.toArm.filter((i) => i !== index);
    this.bridge.selectSlot(index, keepPosition);
    this.bridge.setLoop(to.loop.a, to.loop.b, to.loop.on);
    this.bridge.setGain(to.gain);
    this.announceTrack();
    this.live.armFailure = '';
    let cue = keepPosition ? to.loop.a + into : this.slotCue[index];
    if (to.loop.b > to.loop.a && cue >= to.loop.b) cue = to.loop.a;
    this.cue = cue;
    this.preview.loop = to.loop;
    this.preview.gain = to.gain;
    this.changed();
  }

  setSamePassage(on: boolean): void {
    this.edit((s) => {
      s.slots[s.active].samePassage = on;
    });
  }

  /** Loads a slot's track into the plug-in again: after a failed download
   *  or decode, a refusal for memory, or once it was unloaded for room. */
  armSlot(index: number): void {
    const t = this.settings.slots[index]?.track;
    if (!t) return;
    if (!this.slotsShown) {
      if (index === this.settings.active) this.retryArming();
      return;
    }
    if (index === this.settings.active) this.live.armFailure = '';
    this.toArm = this.toArm.filter((i) => i !== index);
    this.bridge.armSlot(index, announced(t)!);
    this.changed();
  }

  /** Whether a slot of a reopened project still waits for its turn to be armed. */
  armWaiting(index: number): boolean {
    return this.toArm.includes(index);
  }

  private slotsPushed(state: SlotsState): void {
    const before = this.live.slots;
    this.live.slots = state;
    // The background arming of a reopened project: one slot a tick, and only
    // slots the plug-in holds nothing for (after a window was closed and
    // opened again it may still hold them, or have unloaded them for room).
    while (this.toArm.length > 0) {
      const i = this.toArm.shift()!;
      const t = this.settings.slots[i].track;
      const held = state.slots[i];
      if (t && held.stage === 0 && !held.evicted) {
        this.bridge.armSlot(i, announced(t)!);
        break;
      }
    }
    if (!before || JSON.stringify(before.slots) !== JSON.stringify(state.slots) || before.active !== state.active) this.changed();
  }

  /** Arms the current track again after a failed download or decode (a
   *  plug-in that holds one reference). It only reacts to a changed title,
   *  artist or address, so the address changes. */
  retryArming(): void {
    const t = this.track;
    if (!t || !t.id) return;
    if (this.slotsShown) {
      this.armSlot(this.settings.active);
      return;
    }
    this.live.armFailure = '';
    this.edit((s) => {
      const active = s.slots[s.active];
      if (active.track) active.track = { ...active.track, url: t.url ? '' : `/api/track?id=${encodeURIComponent(t.id)}&form=raw` };
    });
    this.announceTrack();
  }

  play(): void {
    const { loop, gain } = this.slot;
    let start = this.cue;
    const end = loop.b > loop.a ? loop.b : this.track?.duration || Infinity;
    if (loop.on && (start < loop.a || start >= end)) start = loop.a;
    if (this.native) this.bridge.play(start, loop.a, loop.b, loop.on, gain);
    else this.preview.play(start);
    this.changed();
  }

  stop(): void {
    this.cue = this.position;
    if (this.native) this.bridge.stop();
    else this.preview.stop();
    this.changed();
  }

  togglePlay(): void {
    if (this.playing) this.stop();
    else if (this.track) this.play();
  }

  seek(sec: number): void {
    this.cue = Math.max(0, sec);
    if (this.playing) {
      if (this.native) this.play();
      else this.preview.seek(this.cue);
    }
    this.changed();
  }

  setLoop(a: number, b: number, on: boolean): void {
    const lo = Math.max(0, Math.min(a, b));
    const hi = Math.max(a, b);
    this.edit((s) => {
      s.slots[s.active].loop = { a: lo, b: hi - lo < 0.05 ? 0 : hi, on };
    });
    const l = this.slot.loop;
    if (this.native) this.bridge.setLoop(l.a, l.b, l.on);
    this.preview.loop = l;
  }

  setGain(g: number): void {
    const gain = Math.max(0, Math.min(MAX_GAIN, g));
    this.edit((s) => {
      s.slots[s.active].gain = gain;
    });
    if (this.native) this.bridge.setGain(gain);
    this.preview.gain = gain;
  }

  setSync(on: boolean): void {
    this.apply('sync', on, (v) => this.bridge.setSyncToHost(v));
  }

  hostSpace(): void {
    this.bridge.hostSpace();
  }

  pickReference(): void {
    this.live.message = '';
    this.bridge.pickReference();
    this.changed();
  }

  private nativeReference(p: ReferencePick): void {
    if (p.ok) {
      this.chooseTrack({ title: p.name || 'Reference', artist: '', url: p.refUrl, art: '', id: '', duration: p.durationSec });
      return;
    }
    this.live.message =
      p.reason === 'toolarge'
        ? 'That file is larger than 500 MB. Choose a smaller file.'
        : p.reason === 'cancel'
          ? 'No file was chosen.'
          : `The file was not taken (${p.reason || 'no reason given'}).`;
    this.changed();
  }

  // Monitoring and listening aids

  setMonitor(source: MonitorSource): void {
    this.apply('monitor', source, (v) => this.bridge.setMonitor(v));
  }

  toggleMonitor(): void {
    this.setMonitor(this.settings.monitor === 'project' ? 'reference' : 'project');
  }

  /** Starts the loudness, range and peak measurements of both sources afresh,
   *  and with them the long-term average and the spectrum's peak hold. */
  resetMeters(): void {
    this.bridge.resetMeters();
    this.resetPeaks();
  }

  resetPeaks(): void {
    this.live.peakReset++;
    this.changed();
  }

  setAnalyzer(on: boolean): void {
    this.edit((s) => {
      s.analyzer = on;
    });
    this.bridge.analyzer(on);
    this.sendDetail();
    if (!on) this.live.analysis = null;
  }

  setDisplay(change: Partial<DisplaySettings>): void {
    this.edit((s) => {
      s.display = { ...s.display, ...change };
    });
    this.sendDetail();
  }

  /** The analysis view was shown or hidden (another tab). */
  setAnalysisShown(shown: boolean): void {
    if (shown === this.analysisShown) return;
    this.analysisShown = shown;
    this.sendDetail();
  }

  /** What the page needs beyond the standard measurements: the long window's
   *  bands and the long-term average whenever the analyzer runs (the average
   *  keeps counting while another tab is shown), the scope's points only
   *  while they are drawn. */
  detailWanted(): { hires: boolean; ltasSeconds: number; scope: boolean } {
    const { analyzer, display } = this.settings;
    return { hires: analyzer, ltasSeconds: display.averageSec, scope: analyzer && display.scope && this.analysisShown };
  }

  /** Asks the plug-in for the detail the page needs when that changed, or
   *  always (`again`) when the plug-in may have forgotten. */
  private sendDetail(again = false): void {
    const d = this.detailWanted();
    const key = JSON.stringify(d);
    if (!again && key === this.detailSent) return;
    this.detailSent = key;
    this.bridge.analysisDetail(d.hires, d.ltasSeconds, d.scope);
  }

  /** Called once the plug-in's first tick has run. */
  connected(): void {
    this.bridge.analyzer(this.settings.analyzer);
    this.sendDetail(true);
  }

  setBands(freqs: number[]): void {
    const bands = normaliseBands(freqs);
    const count = bands.length + 1;
    this.edit((s) => {
      s.bands = bands;
      s.solo = s.solo.filter((i) => i < count);
    });
    this.bridge.setBands(bands);
    this.bridge.setSolo(this.settings.solo);
  }

  /** Click solos one band (again: unsolo); with `span`, everything from the
   *  soloed band(s) to this one. */
  soloBand(index: number, span: boolean): void {
    const cur = this.settings.solo;
    let next: number[];
    if (span && cur.length > 0) {
      const lo = Math.min(index, ...cur);
      const hi = Math.max(index, ...cur);
      next = Array.from({ length: hi - lo + 1 }, (_, i) => lo + i);
    } else {
      next = cur.length === 1 && cur[0] === index ? [] : [index];
    }
    this.setSolo(next);
  }

  setSolo(bands: number[]): void {
    this.apply('solo', bands, (v) => this.bridge.setSolo(v));
  }

  setSteepness(db: number): void {
    this.apply('steepness', db, (v) => this.bridge.setSoloSteepness(v));
  }

  setCharacter(mode: Character): void {
    this.apply('character', mode, (v) => this.bridge.setSoloCharacter(v));
  }

  setTilt(db: number): void {
    this.apply('tilt', db, (v) => this.bridge.setTilt(v));
  }

  // Corrective chain

  setFixOn(fix: FixName, slot: number, on: boolean): void {
    const stage = this.settings.fix[fix][slot];
    if (fix === 'resoCut' && on && this.resoClash(slot, stage.params.f)) stage.params.f += 2;
    this.edit((s) => {
      s.fix[fix][slot].on = on;
    });
    this.bridge.setFix(fix, on, stage.params, slot);
  }

  setFixParam(fix: FixName, slot: number, key: string, value: number): void {
    const stage = this.settings.fix[fix][slot];
    const before = stage.params[key];
    if (fix === 'resoCut' && key === 'f' && this.resoClash(slot, value)) value += value > before ? 2 : -2;
    this.edit(() => {
      stage.params[key] = value;
    });
    if (!stage.on) return;
    if (fix === 'resoCut' && key === 'f') {
      // The plug-in finds a resonance cut by its frequency: release the old
      // one, then place the new one.
      this.bridge.setFix(fix, false, { ...stage.params, f: before });
    }
    this.bridge.setFix(fix, true, stage.params, slot);
  }

  /** Two resonance cuts closer than the plug-in tells apart would merge. */
  private resoClash(slot: number, f: number): boolean {
    return this.settings.fix.resoCut.some((s, i) => i !== slot && s.on && Math.abs(s.params.f - f) < 1.5);
  }

  // Level matching

  setMatch(on: boolean, scope = this.settings.match.scope, metric = this.settings.match.metric): void {
    this.edit((s) => {
      s.match = { on, scope, metric };
    });
    this.bridge.matchSolo(on, scope, metric);
  }
}
