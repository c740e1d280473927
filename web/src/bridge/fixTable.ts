import type { FixName } from './types';

// Parameters of each corrective stage as the plug-in reads them, with the
// values it falls back to when a key is missing, and the ranges it clamps to.
// The page always sends every parameter, so what the user sees is what runs.

export interface ParamSpec {
  key: string;
  label: string;
  unit: string;
  def: number;
  min: number;
  max: number;
  step: number;
  log?: boolean;
}

const freq = (def: number, min: number, max: number, label = 'Freq'): ParamSpec => ({
  key: 'f',
  label,
  unit: 'Hz',
  def,
  min,
  max,
  step: 1,
  log: true,
});

export const FIX_PARAMS: Record<FixName, ParamSpec[]> = {
  // The plug-in's default resonance frequency is 0, which it clamps to 20 Hz.
  resoCut: [
    freq(0, 20, 300),
    { key: 'q', label: 'Q', unit: '', def: 5, min: 0.5, max: 20, step: 0.1, log: true },
    { key: 'depth', label: 'Depth', unit: 'dB', def: 3, min: 0.5, max: 12, step: 0.5 },
  ],
  bellCut: [
    freq(3500, 20, 16000),
    { key: 'gainDb', label: 'Gain', unit: 'dB', def: -2, min: -12, max: 3, step: 0.5 },
    { key: 'q', label: 'Q', unit: '', def: 1, min: 0.3, max: 10, step: 0.1, log: true },
  ],
  comp: [
    { key: 'thrDb', label: 'Threshold', unit: 'dB', def: -12, min: -60, max: 0, step: 0.5 },
    { key: 'ratio', label: 'Ratio', unit: ':1', def: 2, min: 1, max: 8, step: 0.1 },
    { key: 'kneeDb', label: 'Knee', unit: 'dB', def: 4, min: 0, max: 12, step: 0.5 },
    { key: 'makeupDb', label: 'Make-up', unit: 'dB', def: 0, min: 0, max: 12, step: 0.5 },
  ],
  trim: [{ key: 'db', label: 'Trim', unit: 'dB', def: 0, min: -24, max: 12, step: 0.5 }],
  width: [{ key: 'sideDb', label: 'Side', unit: 'dB', def: 0, min: -24, max: 6, step: 0.5 }],
  balance: [
    { key: 'leftDb', label: 'Left', unit: 'dB', def: 0, min: -12, max: 0, step: 0.5 },
    { key: 'rightDb', label: 'Right', unit: 'dB', def: 0, min: -12, max: 0, step: 0.5 },
  ],
  monoLow: [freq(100, 20, 400, 'Below')],
};

export const FIX_NAMES = Object.keys(FIX_PARAMS) as FixName[];
export const RESO_SLOTS = 2;
export const BELL_SLOTS = 6;

/** Upper gain limit of a bell slot: the first two only cut. */
export function bellGainMax(slot: number): number {
  return slot < 2 ? 0 : 3;
}

export function fixDefaults(fix: FixName): Record<string, number> {
  const out: Record<string, number> = {};
  for (const p of FIX_PARAMS[fix]) out[p.key] = p.def;
  return out;
}

export function clamp(v: number, lo: number, hi: number): number {
  return v < lo ? lo : v > hi ? hi : v;
}

/** The full parameter set of a stage: defaults, overridden by finite given values. */
export function fixParams(fix: FixName, given: Record<string, unknown> = {}): Record<string, number> {
  const out = fixDefaults(fix);
  for (const key of Object.keys(out)) {
    const v = given[key];
    if (typeof v === 'number' && Number.isFinite(v)) out[key] = v;
  }
  return out;
}
