// The saved-state text: versioned JSON written with "dawState" and read back
// from the plug-in when a DAW project reopens. Reading never throws: a value
// that does not fit falls back to its default, and a text that cannot be read
// at all gives the defaults and a note the page shows.

import { type Bridge, SLOTS } from '../bridge/bridge';
import { FIX_NAMES, clamp } from '../bridge/fixTable';
import type { CurrentTrack, FixName } from '../bridge/types';
import { SLOPES, SMOOTHINGS } from '../ui/curves';
import {
  AVERAGE_WINDOWS,
  type DisplaySettings,
  type LoopRegion,
  MAX_GAIN,
  type RefSlot,
  MAX_TILT,
  STEEPNESS_STEPS,
  type Settings,
  type Stage,
  type TrackRef,
  defaultDisplay,
  defaultSettings,
  defaultSlot,
  normaliseBands,
  paramRange,
} from './settings';

export const SAVED_STATE_VERSION = 1;
const MAGIC = 'calyra';

export function serialise(s: Settings): string {
  // The active slot's track, region and gain also where texts written before
  // the slots kept them, so that an older page still finds its reference.
  const { track, loop, gain } = s.slots[s.active];
  return JSON.stringify({ [MAGIC]: SAVED_STATE_VERSION, settings: { ...s, track, loop, gain } });
}

export interface Restored {
  settings: Settings;
  note: string; // empty when the text was read as it is
}

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const numOr = (v: unknown, d: number, lo = -Infinity, hi = Infinity): number => (finite(v) ? clamp(v, lo, hi) : d);
const boolOr = (v: unknown, d: boolean): boolean => (typeof v === 'boolean' ? v : d);
const strOr = (v: unknown, d: string): string => (typeof v === 'string' ? v : d);
function oneOf<T extends string | number>(v: unknown, options: readonly T[], d: T): T {
  return options.includes(v as T) ? (v as T) : d;
}

function readTrack(v: unknown): TrackRef | null {
  if (!isObj(v) || typeof v.title !== 'string' || v.title === '') return null;
  return {
    title: v.title,
    artist: strOr(v.artist, ''),
    url: strOr(v.url, ''),
    art: strOr(v.art, ''),
    id: strOr(v.id, ''),
    duration: numOr(v.duration, 0, 0),
  };
}

function readLoop(v: unknown, d: LoopRegion): LoopRegion {
  const o = isObj(v) ? v : {};
  const loop = { a: numOr(o.a, 0, 0), b: numOr(o.b, 0, 0), on: boolOr(o.on, d.on) };
  if (loop.b <= loop.a) loop.b = 0;
  return loop;
}

function readSlot(v: unknown): RefSlot {
  const d = defaultSlot();
  const o = isObj(v) ? v : {};
  return {
    track: readTrack(o.track),
    loop: readLoop(o.loop, d.loop),
    gain: numOr(o.gain, d.gain, 0, MAX_GAIN),
    samePassage: boolOr(o.samePassage, d.samePassage),
  };
}

/** The slots, or from a text written before there were several, its one
 *  track, region and gain as the first slot. */
function readSlots(v: Obj): { slots: RefSlot[]; active: number } {
  if (!Array.isArray(v.slots)) {
    const slots = Array.from({ length: SLOTS }, defaultSlot);
    slots[0] = readSlot(v);
    return { slots, active: 0 };
  }
  const list = v.slots;
  const active = Number.isInteger(v.active) && (v.active as number) >= 0 && (v.active as number) < SLOTS ? (v.active as number) : 0;
  return { slots: Array.from({ length: SLOTS }, (_, i) => readSlot(list[i])), active };
}

function readStages(fix: FixName, v: unknown, defaults: Stage[]): Stage[] {
  const list = Array.isArray(v) ? v : [];
  return defaults.map((d, slot) => {
    const s = list[slot];
    if (!isObj(s)) return d;
    const given = isObj(s.params) ? s.params : {};
    const params: Record<string, number> = {};
    for (const key of Object.keys(d.params)) {
      const [lo, hi] = paramRange(fix, key, slot);
      params[key] = numOr(given[key], d.params[key], lo, hi);
    }
    return { on: boolOr(s.on, false), params };
  });
}

// Texts saved before the display choices existed read as the defaults.
function readDisplay(v: unknown): DisplaySettings {
  const d = defaultDisplay();
  const o = isObj(v) ? v : {};
  return {
    curve: oneOf(o.curve, ['momentary', 'average'] as const, d.curve),
    averageSec: oneOf(o.averageSec, AVERAGE_WINDOWS, d.averageSec as (typeof AVERAGE_WINDOWS)[number]),
    slope: oneOf(o.slope, SLOPES, d.slope),
    smoothing: oneOf(o.smoothing, SMOOTHINGS, d.smoothing),
    peakHold: boolOr(o.peakHold, d.peakHold),
    scope: boolOr(o.scope, d.scope),
  };
}

function readSettings(v: Obj): Settings {
  const d = defaultSettings();
  const match = isObj(v.match) ? v.match : {};
  const fix = isObj(v.fix) ? v.fix : {};
  const bands = normaliseBands(Array.isArray(v.bands) ? v.bands.filter(finite) : []);
  const bandCount = bands.length + 1;
  const out: Settings = {
    ...readSlots(v),
    monitor: oneOf(v.monitor, ['project', 'reference'] as const, d.monitor),
    sync: boolOr(v.sync, d.sync),
    analyzer: boolOr(v.analyzer, d.analyzer),
    bands,
    solo: (Array.isArray(v.solo) ? v.solo : []).filter(
      (i): i is number => Number.isInteger(i) && (i as number) >= 0 && (i as number) < bandCount,
    ),
    steepness: STEEPNESS_STEPS.includes(v.steepness as number) ? (v.steepness as number) : d.steepness,
    character: oneOf(v.character, ['off', 'punch', 'sustain'] as const, d.character),
    tilt: numOr(v.tilt, d.tilt, 0, MAX_TILT),
    fix: d.fix,
    match: {
      on: boolOr(match.on, d.match.on),
      scope: oneOf(match.scope, ['solo', 'always'] as const, d.match.scope),
      metric: oneOf(match.metric, ['r128', 'lufs', 'rms'] as const, d.match.metric),
    },
    display: readDisplay(v.display),
  };
  for (const name of FIX_NAMES) out.fix[name] = readStages(name, fix[name], d.fix[name]);
  return out;
}

export function restore(text: string): Restored {
  if (text.trim() === '') return { settings: defaultSettings(), note: '' };
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { settings: defaultSettings(), note: 'The saved settings in this project could not be read; starting fresh.' };
  }
  if (!isObj(parsed) || !(MAGIC in parsed)) {
    return { settings: defaultSettings(), note: 'The saved settings in this project are not Calyra settings; starting fresh.' };
  }
  const version = parsed[MAGIC];
  if (version !== SAVED_STATE_VERSION) {
    return {
      settings: defaultSettings(),
      note: `The saved settings come from another Calyra version (format ${String(version)}); starting fresh.`,
    };
  }
  if (!isObj(parsed.settings)) {
    return { settings: defaultSettings(), note: 'The saved settings in this project could not be read; starting fresh.' };
  }
  return { settings: readSettings(parsed.settings), note: '' };
}

/** Brings the plug-in to the given settings by sending the commands a user
 *  would have caused. Playback is not started. The active slot's track is
 *  announced; the other slots are the caller's to arm. */
export function replay(s: Settings, bridge: Bridge): void {
  const slot = s.slots[s.active];
  // First, since the region, the gain and the track go to the active slot.
  bridge.selectSlot(s.active, false);
  bridge.setMonitor(s.monitor);
  bridge.setGain(slot.gain);
  bridge.setSyncToHost(s.sync);
  bridge.setLoop(slot.loop.a, slot.loop.b, slot.loop.on);
  bridge.analyzer(s.analyzer);
  bridge.setBands(s.bands);
  bridge.setSoloSteepness(s.steepness);
  bridge.setSoloCharacter(s.character);
  bridge.setTilt(s.tilt);
  bridge.setSolo(s.solo);
  for (const name of FIX_NAMES) {
    s.fix[name].forEach((stage, slot) => {
      // Only engaged stages: a stage off in a fresh plug-in is already off, and
      // naming resonance cuts that are off could move the ones that are on.
      if (stage.on) bridge.setFix(name, true, stage.params, slot);
    });
  }
  // Last, since every change above restarts learning.
  bridge.matchSolo(s.match.on, s.match.scope, s.match.metric);
  bridge.setCurrentTrack(announced(slot.track));
}

/** What the plug-in is told of a track. */
export function announced(t: TrackRef | null): CurrentTrack | null {
  return t ? { title: t.title, artist: t.artist, url: t.url, art: t.art } : null;
}
