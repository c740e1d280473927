import { describe, expect, it } from 'vitest';
import {
  formatArmStage, formatBalance, formatBpm, formatCorrelation, formatDb, formatDbChange,
  formatDuration, formatGain, formatHz, formatTime,
} from './format';

const M = '\u2212';

describe('formatting', () => {
  it.each([
    [() => formatDb(-14.04), `${M}14.0 dB`],
    [() => formatDb(-0.04), '0.0 dB'],
    [() => formatDb(-100), `${M}\u221e dB`],
    [() => formatDb(-139.9, -140, 1, 'dBTP'), `${M}139.9 dBTP`],
    [() => formatDb(NaN), `${M}\u221e dB`],
    [() => formatDbChange(3), '+3.0 dB'],
    [() => formatDbChange(-4), `${M}4.0 dB`],
    [() => formatGain(1), '0.0 dB'],
    [() => formatGain(0), `${M}\u221e dB`],
    [() => formatGain(4), '+12.0 dB'],
    [() => formatHz(19.6), '20 Hz'],
    [() => formatHz(999.4), '999 Hz'],
    [() => formatHz(999.6), '1.0 kHz'],
    [() => formatHz(2000), '2 kHz'],
    [() => formatHz(3500), '3.5 kHz'],
    [() => formatHz(12500), '13 kHz'],
    [() => formatTime(0), '0:00.0'],
    [() => formatTime(83.46), '1:23.4'],
    [() => formatTime(-3), '0:00.0'],
    [() => formatTime(3725), '1:02:05'],
    [() => formatDuration(205.4), '3:25'],
    [() => formatDuration(0), '\u2013:\u2013\u2013'],
    [() => formatCorrelation(0.853), '+0.85'],
    [() => formatCorrelation(-1.2), `${M}1.00`],
    [() => formatCorrelation(-0.001), '0.00'],
    [() => formatBalance(1.24), 'L 1.2 dB'],
    [() => formatBalance(-0.5), 'R 0.5 dB'],
    [() => formatBalance(0.01), 'centre'],
    [() => formatBpm(120), '120 BPM'],
    [() => formatBpm(128.5), '128.50 BPM'],
    [() => formatArmStage(2), 'Reference ready'],
    [() => formatArmStage(9), 'Unknown state 9'],
  ])('%#', (f, expected) => {
    expect(f()).toBe(expected);
  });
});
