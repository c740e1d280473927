import { describe, expect, it } from 'vitest';
import type { SourceAnalysis } from '../bridge/types';
import {
  BANDS,
  NOTHING_DB,
  bandAt,
  bandFreq,
  compensate,
  difference,
  holdPeaks,
  pickCurve,
  readoutAt,
  slopeOffsets,
  smooth,
} from './curves';

const flat = (db: number) => Array.from({ length: BANDS }, () => db);
const source = (extra: Partial<SourceAnalysis>) => ({ spectrum: flat(-40), ...extra }) as SourceAnalysis;

describe('which bands a source shows', () => {
  const hires = flat(-30);
  const ltas = flat(-50);
  it.each([
    ['momentary, long window sent', { hires }, 'momentary', 'hires'],
    ['momentary, no long window (older plug-in)', {}, 'momentary', 'spectrum'],
    ['momentary, long window of the wrong length', { hires: hires.slice(1) }, 'momentary', 'spectrum'],
    ['average sent', { hires, ltas }, 'average', 'ltas'],
    ['average not sent', { hires }, 'average', null],
  ] as const)('%s', (_what, extra, view, kind) => {
    expect(pickCurve(source(extra), view)?.kind ?? null).toBe(kind);
  });
});

describe('smoothing over a fraction of an octave', () => {
  // One band at 0 dB among bands at -100 dB: a power average spreads it over
  // the window's width in bands (1/3 octave: 8.53, 1/6: 4.27); an average of
  // the dB values would put the centre near -88 dB instead.
  const spike = flat(-100);
  spike[128] = 0;

  it.each([
    [3, 8.53, 4, 0.77],
    [6, 4.27, 2, 0.63],
  ] as const)('1/%i octave spreads a single band over %f bands, its edge band counted in part', (fraction, width, edgeAway, edgePart) => {
    const out = smooth(spike, fraction);
    expect(out[128]).toBeCloseTo(10 * Math.log10(1 / width), 1);
    // The window of a band `edgeAway` bands off covers part of the spike.
    expect(out[128 + edgeAway]).toBeCloseTo(10 * Math.log10(edgePart / width), 1);
    expect(out[128 - edgeAway]).toBeCloseTo(out[128 + edgeAway], 5);
    expect(out[128 + edgeAway + 1]).toBeLessThan(-90);
  });

  it('keeps a flat curve flat to the ends, leaves empty bands out, and keeps what has no data empty', () => {
    const v = flat(-20);
    for (let i = 0; i < 10; i++) v[i] = NOTHING_DB;
    const out = smooth(v, 3);
    // Beside the empty bands and at the top end the window is cut short, not diluted.
    expect(out[10]).toBeCloseTo(-20, 4);
    expect(out[255]).toBeCloseTo(-20, 4);
    // An empty band inside reach of data takes the data's level.
    expect(out[8]).toBeCloseTo(-20, 4);
    expect(out[0]).toBe(NOTHING_DB);
  });

  it('off passes the values through', () => {
    expect(Array.from(smooth(spike, 0))).toEqual(spike);
  });
});

describe('slope compensation', () => {
  it.each([3, 4.5])('%f dB/octave pivots at 1 kHz: adds slope x log2(f / 1 kHz)', (slope) => {
    const off = slopeOffsets(slope);
    expect(off[0]).toBeCloseTo(slope * Math.log2(20 / 1000), 4);
    expect(off[BANDS - 1]).toBeCloseTo(slope * Math.log2(20), 4);
    // A source falling by the same slope reads flat, empty bands stay empty.
    const falling = Array.from({ length: BANDS }, (_, i) => -30 - slope * Math.log2(bandFreq(i) / 1000));
    falling[0] = NOTHING_DB;
    const out = compensate(falling, off);
    expect(out[0]).toBe(NOTHING_DB);
    for (const i of [1, 60, 144, 255]) expect(out[i]).toBeCloseTo(-30, 3);
  });

  it('0 dB/octave changes nothing', () => {
    expect(Array.from(compensate(flat(-12), slopeOffsets(0)))).toEqual(flat(-12));
  });
});

describe('peak hold and difference', () => {
  it('holds each band at its highest value until reset', () => {
    const held = new Float32Array(BANDS).fill(NOTHING_DB);
    const a = flat(-40);
    a[10] = -5;
    const b = flat(-30);
    holdPeaks(held, a);
    holdPeaks(held, b);
    expect(held[10]).toBe(-5);
    expect(held[11]).toBe(-30);
    held.fill(NOTHING_DB);
    holdPeaks(held, a);
    expect(held[11]).toBe(-40);
  });

  it('is reference minus project, and nothing where either has nothing', () => {
    const r = flat(-20);
    const p = flat(-26);
    r[3] = NOTHING_DB;
    p[4] = NOTHING_DB;
    const d = difference(r, p);
    expect(d[0]).toBe(6);
    expect(d[3]).toBeNaN();
    expect(d[4]).toBeNaN();
  });
});

describe('hover read-out', () => {
  it('names the band under the pointer, both levels and their difference', () => {
    const r = flat(-20);
    const p = flat(-24.5);
    p[200] = NOTHING_DB;
    expect(bandAt(0)).toBe(0);
    expect(bandAt(1)).toBe(255);
    expect(bandAt(40 / 255 + 0.001)).toBe(40);
    expect(readoutAt(40, r, p)).toEqual({ hz: '59 Hz', ref: '\u221220.0 dB', proj: '\u221224.5 dB', delta: '+4.5 dB' });
    expect(readoutAt(255, r, p).hz).toBe('20.0 kHz');
    expect(readoutAt(150, r, p).hz).toBe(`${(bandFreq(150) / 1000).toFixed(2)} kHz`);
    expect(readoutAt(200, r, p)).toMatchObject({ proj: '\u2212\u221e dB', delta: '\u2013' });
  });
});
