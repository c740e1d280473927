// How values read on screen: fixed decimals, a real minus sign, units always.

const MINUS = '\u2212';

function signed(v: number, digits: number, plus = false): string {
  const text = Math.abs(v).toFixed(digits);
  // -0.0 reads as 0.0: a sign on zero only makes the eye stop.
  if (Number(text) === 0) return text;
  return (v < 0 ? MINUS : plus ? '+' : '') + text;
}

/** A level in dB; at or below `floor` (the meters' "nothing there") it is −∞. */
export function formatDb(v: number, floor = -100, digits = 1, unit = 'dB'): string {
  if (!Number.isFinite(v) || v <= floor) return `${MINUS}\u221e ${unit}`;
  return `${signed(v, digits)} ${unit}`;
}

/** A gain or trim change in dB (or another unit), always signed. */
export function formatDbChange(v: number, digits = 1, unit = 'dB'): string {
  return `${signed(v, digits, true)} ${unit}`;
}

export function linearToDb(g: number): number {
  return g > 0 ? 20 * Math.log10(g) : -Infinity;
}

export function dbToLinear(db: number): number {
  return Math.pow(10, db / 20);
}

/** A linear gain as dB, −∞ for silence. */
export function formatGain(g: number): string {
  const db = linearToDb(g);
  return Number.isFinite(db) ? formatDbChange(db) : `${MINUS}\u221e dB`;
}

export function formatHz(f: number): string {
  if (!Number.isFinite(f)) return '\u2013';
  if (f >= 9995) return `${(f / 1000).toFixed(0)} kHz`;
  if (f >= 999.5) return `${(f / 1000).toFixed(f >= 1000 && f % 1000 === 0 ? 0 : 1)} kHz`;
  return `${Math.round(f)} Hz`;
}

/** Playback position: m:ss.t, or h:mm:ss past an hour. */
export function formatTime(sec: number): string {
  const s = Math.max(0, Number.isFinite(sec) ? sec : 0);
  const tenths = Math.floor(s * 10 + 1e-6);
  const whole = Math.floor(tenths / 10);
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const ss = String(whole % 60).padStart(2, '0');
  if (h > 0) return `${h}:${String(m).padStart(2, '0')}:${ss}`;
  return `${m}:${ss}.${tenths % 10}`;
}

/** A track length: m:ss. */
export function formatDuration(sec: number): string {
  if (!Number.isFinite(sec) || sec <= 0) return '\u2013:\u2013\u2013';
  const whole = Math.round(sec);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

export function formatCorrelation(v: number): string {
  return signed(Math.max(-1, Math.min(1, v)), 2, true);
}

/** Left/right balance: positive means the left channel is louder. */
export function formatBalance(db: number): string {
  if (Math.abs(db) < 0.05) return 'centre';
  return `${db > 0 ? 'L' : 'R'} ${Math.abs(db).toFixed(1)} dB`;
}

export function formatBpm(bpm: number): string {
  return `${Number.isInteger(Math.round(bpm * 100) / 100) ? bpm.toFixed(0) : bpm.toFixed(2)} BPM`;
}

export const ARM_STAGES = [
  'No reference loaded',
  'Loading reference\u2026',
  'Reference ready',
  'Reference ready (from the MP3 copy)',
  'Could not download the reference',
  'Could not decode the reference',
] as const;

export function formatArmStage(stage: number): string {
  return ARM_STAGES[stage] ?? `Unknown state ${stage}`;
}

/** Stages after which the user can try again. */
export function armStageFailed(stage: number): boolean {
  return stage === 4 || stage === 5;
}

export function formatMetric(metric: string): string {
  return metric === 'r128' ? 'loudness (LUFS)' : metric === 'lufs' ? 'quick level' : 'RMS';
}
