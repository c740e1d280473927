// The one place that touches the plug-in's page-side names (window.BV_*).
//
// Every 60 ms the plug-in evaluates a script that calls the functions below
// with its state, then takes window.BV_cmdQueue (replacing it with an empty
// array) and reads BV_currentTrack and BV_authToken. The rest of the page only
// sees the typed handlers and command functions of this module.

import { fixParams } from './fixTable';
import type {
  Analysis,
  Character,
  Command,
  CurrentTrack,
  FixName,
  FixState,
  HostGrid,
  LevelMatchState,
  MatchMetric,
  MatchScope,
  MonitorSource,
  PluginInfo,
  ReferencePick,
  SlotsState,
  SourceAnalysis,
} from './types';

export type BridgeWindow = Record<string, unknown>;

export interface BridgeHandlers {
  authToken(token: string): void;
  playhead(seconds: number): void;
  hostGrid(grid: HostGrid): void;
  analysis(a: Analysis): void;
  fixState(f: FixState): void;
  levelMatch(s: LevelMatchState): void;
  bypassed(on: boolean): void;
  adoptDawState(text: string): void;
  nativeReference(pick: ReferencePick): void;
  clipArmFailed(reason: string): void;
  /** Plug-ins that hold several references report them all every tick. */
  slots(state: SlotsState): void;
}

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null;
const num = (v: unknown, fallback = 0): number => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
const bool = (v: unknown): boolean => v === true;
const str = (v: unknown): string => (typeof v === 'string' ? v : '');
/** The reference slots a plug-in holds at most. */
export const SLOTS = 8;
/** Bands of `hires` and `ltas`: the spectrum's 256. */
const DETAIL_BANDS = 256;
/** The most (mid, side) pairs the plug-in sends in one `scope`. */
export const MAX_SCOPE_POINTS = 384;

const numList = (v: unknown): number[] => (Array.isArray(v) ? v.map((x) => num(x, -180)) : []);

// Each number of a source's analysis, with what a missing one reads as: the
// meters' own floors, so a gap shows as silence rather than as a level.
const SOURCE_NUMBERS = {
  lufs: -100,
  rms: -100,
  peak: -100,
  corr: 0,
  corrLo: 0,
  side: 0,
  sideLo: 0,
  bal: 0,
  tp: -140,
  hitLo: -140,
  hitHi: -140,
  clip: 0,
  m: -100,
  s: -100,
  i: -100,
  lra: 0,
  tpMax: -140,
} as const;

/** A list of exactly `length` numbers, or nothing: a short or malformed list
 *  would put bands at the wrong frequencies. */
function bandList(v: unknown, length: number): number[] | undefined {
  return Array.isArray(v) && v.length === length ? numList(v) : undefined;
}

function source(v: unknown): SourceAnalysis | null {
  if (!isObj(v) || !Array.isArray(v.spectrum)) return null;
  const out: Record<string, unknown> = {
    spectrum: numList(v.spectrum),
    active: bool(v.active),
    bandPeak: numList(v.bandPeak),
  };
  for (const [key, floor] of Object.entries(SOURCE_NUMBERS)) out[key] = num(v[key], floor);
  // The detail the page asked for, each part only when it came whole.
  const hires = bandList(v.hires, DETAIL_BANDS);
  const ltas = bandList(v.ltas, DETAIL_BANDS);
  if (hires) out.hires = hires;
  if (ltas) {
    out.ltas = ltas;
    out.ltasSec = Math.max(0, num(v.ltasSec));
  }
  if (Array.isArray(v.scope)) {
    // Whole (mid, side) pairs, the most recent when there are too many.
    const end = v.scope.length - (v.scope.length % 2);
    out.scope = v.scope.slice(Math.max(0, end - 2 * MAX_SCOPE_POINTS), end).map((x) => num(x));
  }
  return out as unknown as SourceAnalysis;
}

/** Always SLOTS slots: missing ones read as empty, extra ones are dropped. */
function slotsState(v: unknown): SlotsState | null {
  if (!isObj(v) || !Array.isArray(v.slots)) return null;
  const list = v.slots;
  const active = num(v.active);
  return {
    active: Number.isInteger(active) && active >= 0 && active < SLOTS ? active : 0,
    memMiB: Math.max(0, num(v.memMiB)),
    limitMiB: Math.max(0, num(v.limitMiB)),
    slots: Array.from({ length: SLOTS }, (_, i) => {
      const s: Record<string, unknown> = isObj(list[i]) ? list[i] : {};
      return { stage: Math.trunc(num(s.stage)), len: Math.max(0, num(s.len)), evicted: bool(s.evicted) };
    }),
  };
}

function fixState(v: unknown): FixState | null {
  if (!isObj(v) || !Array.isArray(v.resoCut) || !Array.isArray(v.bellCut)) return null;
  const o = (x: unknown): Record<string, unknown> => (isObj(x) ? x : {});
  return {
    resoCut: v.resoCut.map((s) => ({ on: bool(o(s).on), f: num(o(s).f), depth: num(o(s).depth) })),
    bellCut: v.bellCut.map((s) => ({ on: bool(o(s).on), f: num(o(s).f), gain: num(o(s).gain) })),
    comp: { on: bool(o(v.comp).on), grDb: num(o(v.comp).grDb) },
    trim: { on: bool(o(v.trim).on), db: num(o(v.trim).db) },
    width: { on: bool(o(v.width).on), sideDb: num(o(v.width).sideDb) },
    balance: { on: bool(o(v.balance).on), leftDb: num(o(v.balance).leftDb), rightDb: num(o(v.balance).rightDb) },
    monoLow: { on: bool(o(v.monoLow).on), f: num(o(v.monoLow).f) },
    any: bool(v.any),
  };
}

/** Commands that replace an identical-kind command still waiting at the end of
 *  the queue, so dragging a slider queues one value per tick, not hundreds. */
function coalesceKey(c: Command): string | null {
  switch (c.type) {
    case 'setGain':
    case 'setTilt':
    case 'setLoop':
    case 'setSoloSteepness':
    case 'setBands':
    case 'setSolo':
    case 'dawState':
    case 'analysisDetail':
      return c.type;
    case 'setFix':
      // Resonance cuts are found by frequency on the native side: an off/on pair
      // that moves one must reach it in full.
      if (c.fix === 'resoCut') return null;
      return `setFix:${c.fix}:${c.fix === 'bellCut' ? c.params.slot : ''}:${c.on}`;
    default:
      return null;
  }
}

export class Bridge {
  private lastError = '';
  /** A token the page signed in with that the plug-in has not taken over yet. */
  private ownToken = '';
  /** The plug-in's token the service refused: the plug-in may push it again
   *  until it has seen the "logout", and it is not taken back then. */
  private refusedToken = '';

  constructor(
    private readonly win: BridgeWindow,
    private readonly handlers: BridgeHandlers,
  ) {
    if (!Array.isArray(win.BV_cmdQueue)) win.BV_cmdQueue = [];
    const guard =
      <A extends unknown[]>(fn: (...a: A) => void) =>
      (...a: A) => {
        try {
          fn(...a);
        } catch (e) {
          // A fault in the page must not stop the rest of the plug-in's push.
          this.lastError = String((e as Error)?.message ?? e);
        }
      };
    win.BV_setAuthToken = guard((t: unknown) => this.onAuthToken(str(t)));
    win.BV_setPlayhead = guard((s: unknown) => handlers.playhead(Math.max(0, num(s))));
    win.BV_setHostGrid = guard((g: unknown) => {
      if (!isObj(g)) return;
      handlers.hostGrid({
        valid: bool(g.valid),
        bpm: num(g.bpm),
        numerator: num(g.numerator, 4),
        denominator: num(g.denominator, 4),
        ppq: num(g.ppq),
        isPlaying: bool(g.isPlaying),
      });
    });
    win.BV_setAnalysis = guard((a: unknown) => {
      if (!isObj(a)) return;
      const ref = source(a.ref);
      const proj = source(a.proj);
      if (ref && proj) handlers.analysis({ ref, proj });
    });
    win.BV_setFixState = guard((f: unknown) => {
      const s = fixState(f);
      if (s) handlers.fixState(s);
    });
    win.BV_setLevelMatchState = guard((s: unknown) => {
      if (!isObj(s)) return;
      handlers.levelMatch({
        mode: num(s.mode),
        eligible: bool(s.eligible),
        learned: bool(s.learned),
        haveSound: bool(s.haveSound),
        progress: Math.min(1, Math.max(0, num(s.progress))),
        refTrimDb: num(s.refTrimDb),
        projTrimDb: num(s.projTrimDb),
      });
    });
    win.BV_setBypassed = guard((b: unknown) => handlers.bypassed(bool(b)));
    win.BV_adoptDawState = guard((t: unknown) => handlers.adoptDawState(str(t)));
    win.BV_onNativeReference = guard((p: unknown) => {
      if (!isObj(p)) return;
      handlers.nativeReference({
        ok: bool(p.ok),
        reason: str(p.reason),
        name: str(p.name),
        refUrl: str(p.refUrl),
        durationSec: Math.max(0, num(p.durationSec)),
      });
    });
    win.BV_clipArmFailed = guard((r: unknown) => handlers.clipArmFailed(str(r)));
    win.BV_setSlots = guard((v: unknown) => {
      const s = slotsState(v);
      if (s) handlers.slots(s);
    });
  }

  /** True once the plug-in's tick has run in this page. */
  get native(): boolean {
    return this.win.BV_native === true;
  }

  get pluginInfo(): PluginInfo | null {
    const p = this.win.BV_pluginInfo;
    if (!isObj(p)) return null;
    return {
      os: str(p.os),
      version: str(p.version),
      clipLen: num(p.clipLen, -1),
      maxBlock: num(p.maxBlock),
      cap: num(p.cap),
      overflow: num(p.overflow),
      armStage: num(p.armStage),
      caps: str(p.caps),
    };
  }

  get enginePlaying(): boolean {
    return this.win.BV_enginePlaying === true;
  }

  get pageError(): string {
    return this.lastError;
  }

  get queue(): readonly Command[] {
    const q = this.win.BV_cmdQueue;
    return Array.isArray(q) ? (q as Command[]) : [];
  }

  get authToken(): string {
    return str(this.win.BV_authToken);
  }

  /** The page's own sign-in (access code accepted) or sign-out (empty). */
  setAuthToken(token: string): void {
    this.ownToken = token;
    if (token) this.refusedToken = '';
    if (token) this.win.BV_authToken = token;
    else delete this.win.BV_authToken;
  }

  setCurrentTrack(track: CurrentTrack | null): void {
    if (track) this.win.BV_currentTrack = JSON.stringify(track);
    else delete this.win.BV_currentTrack;
  }

  private onAuthToken(token: string): void {
    // The plug-in pushes its stored token every tick. Between a sign-out and the
    // drain that carries "logout" it still holds the old one: taking it back
    // would hand it straight back with the logout and keep the user signed in.
    if (!token || token === this.refusedToken || this.queue.some((c) => c.type === 'logout')) return;
    // Until the plug-in echoes a token the user just signed in with, what it
    // pushes is its older one; the user's newer sign-in wins.
    if (this.ownToken) {
      if (token !== this.ownToken) return;
      this.ownToken = '';
    }
    if (token === this.authToken) return;
    this.win.BV_authToken = token;
    this.handlers.authToken(token);
  }

  send(cmd: Command): void {
    let q = this.win.BV_cmdQueue;
    if (!Array.isArray(q)) {
      q = [];
      this.win.BV_cmdQueue = q;
    }
    const list = q as Command[];
    const key = coalesceKey(cmd);
    const last = list[list.length - 1];
    if (key !== null && last && coalesceKey(last) === key) list[list.length - 1] = cmd;
    else list.push(cmd);
  }

  // One function per command the plug-in understands.

  play(start: number, loopA: number, loopB: number, loop: boolean, gain: number): void {
    this.send({ type: 'play', start, loopA, loopB, loop, gain });
  }
  stop(): void {
    this.send({ type: 'stop' });
  }
  hostSpace(): void {
    this.send({ type: 'hostSpace' });
  }
  logout(): void {
    this.setAuthToken('');
    this.send({ type: 'logout' });
  }
  /** The service answered 401 to this token: signed out here and in the
   *  plug-in, which forgets (and deletes) its stored copy on "logout". */
  refuseToken(token: string): void {
    this.logout();
    this.refusedToken = token;
  }
  setLoop(loopA: number, loopB: number, loop: boolean): void {
    this.send({ type: 'setLoop', loopA, loopB, loop });
  }
  setGain(gain: number): void {
    this.send({ type: 'setGain', gain });
  }
  setSyncToHost(on: boolean): void {
    this.send({ type: 'setSyncToHost', on });
  }
  dawState(blob: string): void {
    this.send({ type: 'dawState', blob });
  }
  openUrl(url: string): void {
    if (url) this.send({ type: 'openUrl', url });
  }
  pickReference(): void {
    this.send({ type: 'pickReference' });
  }
  setMonitor(source: MonitorSource): void {
    this.send({ type: 'setMonitor', source });
  }
  setTilt(value: number): void {
    this.send({ type: 'setTilt', value });
  }
  setSoloSteepness(db: number): void {
    this.send({ type: 'setSoloSteepness', db: Math.trunc(db) });
  }
  analyzer(on: boolean): void {
    this.send({ type: 'analyzer', on });
  }
  setBands(freqs: number[]): void {
    this.send({ type: 'setBands', freqs: [...freqs] });
  }
  setSolo(bands: number[]): void {
    this.send({ type: 'setSolo', bands: bands.map((b) => Math.trunc(b)) });
  }
  setSoloCharacter(mode: Character): void {
    this.send({ type: 'setSoloCharacter', mode });
  }
  resetMeters(): void {
    this.send({ type: 'resetMeters' });
  }
  /** What the page needs beyond the standard spectrum: the long window's
   *  bands with the long-term average over `ltasSeconds` (0: since the last
   *  meter reset), and the stereo scope's points. */
  analysisDetail(hires: boolean, ltasSeconds: number, scope: boolean): void {
    this.send({ type: 'analysisDetail', hires, ltasSeconds: Math.max(0, Math.min(600, Math.round(ltasSeconds))), scope });
  }

  /** Makes another slot the one played; `keepPosition`: it starts as far
   *  into its loop region as the one before was. */
  selectSlot(slot: number, keepPosition: boolean): void {
    this.send({ type: 'selectSlot', slot: Math.trunc(slot), keepPosition });
  }
  /** Loads a track into a slot (the active one too: that is announcing it). */
  armSlot(slot: number, track: CurrentTrack): void {
    const { title, artist, url, art } = track;
    this.send({ type: 'armSlot', slot: Math.trunc(slot), title, artist, url, art });
  }

  matchSolo(on: boolean, scope: MatchScope, metric: MatchMetric): void {
    this.send({ type: 'matchSolo', on, scope, metric });
  }
  /** `slot` only matters for bell cuts; resonance cuts are found by frequency. */
  setFix(fix: FixName, on: boolean, params: Record<string, number> = {}, slot = 0): void {
    const full = fixParams(fix, params);
    if (fix === 'bellCut') full.slot = Math.trunc(slot);
    this.send({ type: 'setFix', fix, on, params: full });
  }
}
