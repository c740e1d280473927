// The numbers behind the spectrum view: which bands a source shows, smoothing
// over fractions of an octave, slope compensation, peak hold, the difference
// between the sources and the hover read-out. Pure functions over the 256 log
// bands (band i centred on 20·1000^(i/255) Hz), so they are tested on their own.

import type { SourceAnalysis } from '../bridge/types';
import { formatDb, formatDbChange } from '../format';

export const BANDS = 256;
/** What the plug-in sends for a band with nothing in it. */
export const NOTHING_DB = -180;
const HAS_DATA = NOTHING_DB + 0.5;
/** 256 bands over log2(1000) ≈ 9.97 octaves: about 25.6 bands per octave. */
export const BANDS_PER_OCTAVE = (BANDS - 1) / Math.log2(1000);

export type CurveView = 'momentary' | 'average';
/** Smoothing as the denominator of the octave fraction; 0 is none. */
export type Smoothing = 0 | 3 | 6;
/** Slope compensation in dB per octave, pivoting at 1 kHz. */
export type SlopeComp = 0 | 3 | 4.5;

export const SMOOTHINGS: readonly Smoothing[] = [0, 6, 3];
export const SLOPES: readonly SlopeComp[] = [0, 3, 4.5];

export const bandFreq = (i: number): number => 20 * Math.pow(1000, i / (BANDS - 1));

/** The band nearest to a position on the plot's axis (0 at 20 Hz, 1 at 20 kHz). */
export function bandAt(unit: number): number {
  return Math.max(0, Math.min(BANDS - 1, Math.round(unit * (BANDS - 1))));
}

export const hasData = (db: number): boolean => db >= HAS_DATA;

export type CurveKind = 'hires' | 'spectrum' | 'ltas';

/** The bands a source shows: for the momentary view the long window's bands
 *  when the plug-in sends them (they resolve the low end), else the standard
 *  spectrum; for the average view the long-term average, or null when the
 *  plug-in sends none. */
export function pickCurve(s: SourceAnalysis, view: CurveView): { values: readonly number[]; kind: CurveKind } | null {
  if (view === 'average') return s.ltas && s.ltas.length === BANDS ? { values: s.ltas, kind: 'ltas' } : null;
  if (s.hires && s.hires.length === BANDS) return { values: s.hires, kind: 'hires' };
  return { values: s.spectrum, kind: 'spectrum' };
}

/** Averages the power of the bands within 1/`fraction` octave centred on each
 *  band. Bands with nothing in them take no part; a band whose whole window is
 *  empty stays empty. */
export function smooth(values: ArrayLike<number>, fraction: Smoothing, out = new Float32Array(BANDS)): Float32Array {
  const n = Math.min(BANDS, values.length);
  for (let i = n; i < BANDS; i++) out[i] = NOTHING_DB;
  if (fraction === 0) {
    for (let i = 0; i < n; i++) out[i] = values[i];
    return out;
  }
  const power = new Float64Array(n);
  const weight = new Float64Array(n);
  for (let i = 0; i < n; i++) {
    if (hasData(values[i])) {
      power[i] = Math.pow(10, values[i] / 10);
      weight[i] = 1;
    }
  }
  // Each band stands for one unit of the log axis; the window spans
  // 1/fraction octave centred on the band, the outermost bands counted by the
  // part of them it covers.
  const half = BANDS_PER_OCTAVE / fraction / 2;
  const full = Math.floor(half - 0.5);
  const edgeK = full + 1;
  const edgeW = half + 0.5 - edgeK;
  for (let i = 0; i < n; i++) {
    let p = 0;
    let w = 0;
    for (let k = Math.max(0, i - full); k <= Math.min(n - 1, i + full); k++) {
      p += power[k];
      w += weight[k];
    }
    if (i - edgeK >= 0) {
      p += edgeW * power[i - edgeK];
      w += edgeW * weight[i - edgeK];
    }
    if (i + edgeK < n) {
      p += edgeW * power[i + edgeK];
      w += edgeW * weight[i + edgeK];
    }
    out[i] = w > 0 && p > 0 ? 10 * Math.log10(p / w) : NOTHING_DB;
  }
  return out;
}

/** What slope compensation adds to each band: slope × log2(f / 1 kHz) dB. */
export function slopeOffsets(slope: number, out = new Float32Array(BANDS)): Float32Array {
  for (let i = 0; i < BANDS; i++) out[i] = slope * Math.log2(bandFreq(i) / 1000);
  return out;
}

/** Adds the slope offsets; empty bands stay empty. */
export function compensate(values: ArrayLike<number>, offsets: ArrayLike<number>, out = new Float32Array(BANDS)): Float32Array {
  for (let i = 0; i < BANDS; i++) {
    const v = i < values.length ? values[i] : NOTHING_DB;
    out[i] = hasData(v) ? v + offsets[i] : NOTHING_DB;
  }
  return out;
}

/** Raises each held band to the new value where that is higher. */
export function holdPeaks(held: Float32Array, values: ArrayLike<number>): void {
  for (let i = 0; i < BANDS && i < values.length; i++) if (values[i] > held[i]) held[i] = values[i];
}

/** Reference minus project per band; NaN where either has nothing. */
export function difference(ref: ArrayLike<number>, proj: ArrayLike<number>, out = new Float32Array(BANDS)): Float32Array {
  for (let i = 0; i < BANDS; i++) {
    const r = i < ref.length ? ref[i] : NOTHING_DB;
    const p = i < proj.length ? proj[i] : NOTHING_DB;
    out[i] = hasData(r) && hasData(p) ? r - p : NaN;
  }
  return out;
}

/** A frequency for the read-out: whole hertz below 1 kHz, then kHz with two
 *  decimals (one from 10 kHz). */
export function formatReadoutHz(f: number): string {
  if (f < 999.5) return `${Math.round(f)} Hz`;
  return `${(f / 1000).toFixed(f < 9995 ? 2 : 1)} kHz`;
}

export interface Readout {
  hz: string;
  ref: string;
  proj: string;
  delta: string;
}

/** The read-out at one band of the shown (smoothed, compensated) curves. */
export function readoutAt(band: number, ref: ArrayLike<number>, proj: ArrayLike<number>): Readout {
  const r = ref[band];
  const p = proj[band];
  return {
    hz: formatReadoutHz(bandFreq(band)),
    ref: formatDb(r, HAS_DATA),
    proj: formatDb(p, HAS_DATA),
    delta: hasData(r) && hasData(p) ? formatDbChange(r - p) : '\u2013',
  };
}
