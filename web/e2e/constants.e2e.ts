// The page's own tables against the numbers the engine is built with, as
// calyra-tickgen writes them: ranges and defaults of every corrective
// parameter, slot counts, spectrum bands, splits, solo steepness, tilt, the
// version.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { BELL_SLOTS, FIX_PARAMS, RESO_SLOTS, bellGainMax } from '../src/bridge/fixTable';
import { MAX_SPLITS, MAX_TILT, STEEPNESS_STEPS } from '../src/state/settings';
import { BANDS } from '../src/ui/spectrum';
import { findTickgen } from './harness';

interface Range {
  def: number;
  min: number;
  max: number;
}

interface NativeConstants {
  fix: Record<string, Record<string, Range>>;
  resoSlots: number;
  bellSlots: number;
  cutOnlyBellSlots: number;
  spectrumBands: number;
  maxBandSplits: number;
  maxSoloSections: number;
  maxTiltDb: number;
  version: string;
}

function nativeConstants(): NativeConstants {
  const tool = findTickgen();
  if (!tool) throw new Error('calyra-tickgen is not built');
  const out = mkdtempSync(join(tmpdir(), 'calyra-constants-'));
  try {
    const run = spawnSync(tool, [out], { timeout: 30_000, encoding: 'utf8' });
    if (run.status !== 0) throw new Error(`calyra-tickgen failed: ${run.stderr || run.error}`);
    return JSON.parse(readFileSync(join(out, 'constants.json'), 'utf8')) as NativeConstants;
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
}

describe('constants shared with the engine', () => {
  const native = nativeConstants();

  it('every corrective parameter has the engine range and default, and no side has one the other lacks', () => {
    const page: Record<string, Record<string, Range>> = {};
    for (const [fix, params] of Object.entries(FIX_PARAMS)) {
      page[fix] = {};
      for (const p of params) page[fix][p.key] = { def: p.def, min: p.min, max: p.max };
    }
    expect(page).toEqual(native.fix);
  });

  it('slots, bands, splits, steepness and tilt agree', () => {
    expect(RESO_SLOTS).toBe(native.resoSlots);
    expect(BELL_SLOTS).toBe(native.bellSlots);
    for (let slot = 0; slot < BELL_SLOTS; slot++) {
      expect(bellGainMax(slot)).toBe(slot < native.cutOnlyBellSlots ? 0 : native.fix.bellCut.gainDb.max);
    }
    expect(BANDS).toBe(native.spectrumBands);
    expect(MAX_SPLITS).toBe(native.maxBandSplits);
    expect(Math.max(...STEEPNESS_STEPS)).toBe(12 * native.maxSoloSections);
    expect(MAX_TILT).toBe(native.maxTiltDb);
  });

  it('the version is the package version', () => {
    const web = join(dirname(fileURLToPath(import.meta.url)), '..');
    const pkg = JSON.parse(readFileSync(join(web, 'package.json'), 'utf8')) as { version: string };
    expect(native.version).toBe(pkg.version);
  });
});
