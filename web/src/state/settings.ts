// Everything the user sets, as one plain record: what the plug-in keeps with
// the DAW project (through "dawState") and replays when the project reopens.

import { BELL_SLOTS, FIX_NAMES, FIX_PARAMS, RESO_SLOTS, bellGainMax, clamp, fixDefaults } from '../bridge/fixTable';
import { SLOTS } from '../bridge/bridge';
import type { Character, FixName, MatchMetric, MatchScope, MonitorSource } from '../bridge/types';
import type { CurveView, SlopeComp, Smoothing } from '../ui/curves';

export interface TrackRef {
  title: string;
  artist: string;
  url: string; // empty for library tracks (the plug-in asks by title and artist), or "file://..."
  art: string;
  id: string; // library id, empty for a file from disk
  duration: number; // seconds, 0 when unknown
}

export interface Stage {
  on: boolean;
  params: Record<string, number>;
}

export type FixSettings = Record<FixName, Stage[]>;

/** How the spectrum and the stereo picture are shown: the page's own choices,
 *  kept with the project but never sent to the plug-in as such. */
export interface DisplaySettings {
  curve: CurveView; // the momentary spectrum or the long-term average
  averageSec: number; // the average's window: 0 since the last meter reset, else seconds
  slope: SlopeComp; // dB per octave added about 1 kHz
  smoothing: Smoothing; // 1/n octave, 0 none
  peakHold: boolean;
  scope: boolean; // the vectorscope and correlation history shown
}

export interface LoopRegion {
  a: number; // seconds
  b: number; // seconds, 0: to the end
  on: boolean;
}

/** One reference at hand: its track and how it is played. */
export interface RefSlot {
  track: TrackRef | null;
  loop: LoopRegion;
  gain: number; // linear, 0..4
  /** Switching from this slot to another starts that one as far into its
   *  loop region as this one was. */
  samePassage: boolean;
}

export interface Settings {
  slots: RefSlot[]; // SLOTS of them
  active: number; // the slot played, shown and filled from the library
  monitor: MonitorSource;
  sync: boolean;
  analyzer: boolean;
  bands: number[]; // crossover frequencies, Hz, ascending
  solo: number[]; // selected band indices
  steepness: number; // dB per octave, 12..96
  character: Character;
  tilt: number; // dB, 0..24
  fix: FixSettings;
  match: { on: boolean; scope: MatchScope; metric: MatchMetric };
  display: DisplaySettings;
}

export const MAX_SPLITS = 3;
export const STEEPNESS_STEPS = [12, 24, 36, 48, 60, 72, 84, 96];
export const MAX_GAIN = 4;
export const MAX_TILT = 24;
/** Windows the long-term average can be taken over, seconds; 0 is since the last meter reset. */
export const AVERAGE_WINDOWS = [0, 10, 30] as const;

export function defaultDisplay(): DisplaySettings {
  return { curve: 'momentary', averageSec: 0, slope: 0, smoothing: 0, peakHold: false, scope: true };
}

export function stageCount(fix: FixName): number {
  return fix === 'resoCut' ? RESO_SLOTS : fix === 'bellCut' ? BELL_SLOTS : 1;
}

/** The range the plug-in accepts for one parameter of one slot. */
export function paramRange(fix: FixName, key: string, slot: number): [number, number] {
  const p = FIX_PARAMS[fix].find((x) => x.key === key);
  if (!p) return [-Infinity, Infinity];
  if (fix === 'bellCut' && key === 'gainDb') return [p.min, bellGainMax(slot)];
  return [p.min, p.max];
}

function defaultStage(fix: FixName, slot: number): Stage {
  const params = fixDefaults(fix);
  for (const key of Object.keys(params)) {
    const [lo, hi] = paramRange(fix, key, slot);
    params[key] = clamp(params[key], lo, hi);
  }
  return { on: false, params };
}

export function defaultFix(): FixSettings {
  const out = {} as FixSettings;
  for (const fix of FIX_NAMES) out[fix] = Array.from({ length: stageCount(fix) }, (_, i) => defaultStage(fix, i));
  return out;
}

export function defaultSlot(): RefSlot {
  return { track: null, loop: { a: 0, b: 0, on: true }, gain: 1, samePassage: false };
}

export function defaultSettings(): Settings {
  // Matches a freshly made plug-in: reference monitored, looping, unity gain,
  // following the host, two solo sections (24 dB/oct), nothing else engaged.
  // Level matching, once switched on, matches all the time.
  return {
    slots: Array.from({ length: SLOTS }, defaultSlot),
    active: 0,
    monitor: 'reference',
    sync: true,
    analyzer: true,
    bands: [],
    solo: [],
    steepness: 24,
    character: 'off',
    tilt: 0,
    fix: defaultFix(),
    match: { on: false, scope: 'always', metric: 'r128' },
    display: defaultDisplay(),
  };
}

/** Band edges, 20 Hz .. 20 kHz with the crossovers between. */
export function bandEdges(bands: number[]): number[] {
  return [20, ...bands, 20000];
}

/** Crossovers kept sorted, inside the audible range and apart from each other. */
export function normaliseBands(freqs: number[]): number[] {
  const sorted = freqs
    .filter((f) => Number.isFinite(f))
    .map((f) => clamp(Math.round(f), 25, 19000))
    .sort((x, y) => x - y);
  const out: number[] = [];
  for (const f of sorted) if (out.length === 0 || f / out[out.length - 1] > 1.05) out.push(f);
  return out.slice(0, MAX_SPLITS);
}
