// Shapes of what the plug-in pushes into the page every tick, and of what the
// page hands back. Field names are the plug-in's; keep them exact.

export interface HostGrid {
  valid: boolean;
  bpm: number;
  numerator: number;
  denominator: number;
  ppq: number;
  isPlaying: boolean;
}

export interface SourceAnalysis {
  spectrum: number[]; // 256 bands, dB, 20 Hz .. 20 kHz on a log axis
  lufs: number;
  rms: number;
  peak: number;
  active: boolean;
  corr: number;
  corrLo: number;
  side: number;
  sideLo: number;
  bal: number;
  tp: number;
  hitLo: number;
  hitHi: number;
  clip: number;
  bandPeak: number[];
  // Loudness to the broadcast standard since the last meter reset.
  m: number; // momentary, LUFS
  s: number; // short-term, LUFS
  i: number; // integrated, LUFS
  lra: number; // loudness range, LU
  tpMax: number; // largest true peak, dBTP
  // Sent only while the page asks for them ("analysisDetail"); an older
  // plug-in, or one whose analyzer is off, leaves them out.
  hires?: number[]; // the same 256 bands from a longer window, dB; -180 is nothing
  ltas?: number[]; // long-term average power per band, dB, same scale as hires
  ltasSec?: number; // seconds of audio in that average
  scope?: number[]; // [mid0, side0, mid1, side1, ...], oldest first, about 6000 points a second
}

export interface Analysis {
  ref: SourceAnalysis;
  proj: SourceAnalysis;
}

export interface FixState {
  resoCut: { on: boolean; f: number; depth: number }[];
  bellCut: { on: boolean; f: number; gain: number }[];
  comp: { on: boolean; grDb: number };
  trim: { on: boolean; db: number };
  width: { on: boolean; sideDb: number };
  balance: { on: boolean; leftDb: number; rightDb: number };
  monoLow: { on: boolean; f: number };
  any: boolean;
}

export interface LevelMatchState {
  mode: number; // 0 off, 1 while a solo band is active, 2 always
  eligible: boolean;
  learned: boolean;
  haveSound: boolean;
  progress: number; // 0..1
  refTrimDb: number;
  projTrimDb: number;
}

export interface PluginInfo {
  os: string;
  version: string;
  clipLen: number;
  maxBlock: number;
  cap: number;
  overflow: number;
  armStage: number;
  caps: string;
}

/** One reference slot as the plug-in reports it. */
export interface SlotStatus {
  stage: number; // as PluginInfo.armStage, and 6: refused, the memory ceiling would be passed
  len: number; // the clip's length in samples, 0 for none
  evicted: boolean; // unloaded to make room for another; arming it again brings it back
}

/** Every reference slot, pushed each tick by plug-ins that hold several. */
export interface SlotsState {
  active: number;
  memMiB: number; // memory the clips hold
  limitMiB: number; // the ceiling they are held under
  slots: SlotStatus[]; // always SLOTS items
}

export interface ReferencePick {
  ok: boolean;
  reason: string; // "", "cancel" or "toolarge"
  name: string;
  refUrl: string;
  durationSec: number;
}

export interface CurrentTrack {
  title: string;
  artist: string;
  url: string;
  art: string;
}

export type FixName = 'resoCut' | 'bellCut' | 'comp' | 'trim' | 'width' | 'balance' | 'monoLow';
export type Character = 'off' | 'punch' | 'sustain';
export type MonitorSource = 'project' | 'reference';
export type MatchScope = 'solo' | 'always';
// "r128": the broadcast standard's short-term loudness; "lufs": the quick
// K-weighted level of the mono mix; "rms".
export type MatchMetric = 'r128' | 'lufs' | 'rms';

export type Command =
  | { type: 'play'; start: number; loopA: number; loopB: number; loop: boolean; gain: number }
  | { type: 'stop' }
  | { type: 'hostSpace' }
  | { type: 'logout' }
  | { type: 'setLoop'; loopA: number; loopB: number; loop: boolean }
  | { type: 'setGain'; gain: number }
  | { type: 'setSyncToHost'; on: boolean }
  | { type: 'dawState'; blob: string }
  | { type: 'openUrl'; url: string }
  | { type: 'pickReference' }
  | { type: 'setMonitor'; source: MonitorSource }
  | { type: 'setTilt'; value: number }
  | { type: 'setSoloSteepness'; db: number }
  | { type: 'analyzer'; on: boolean }
  | { type: 'resetMeters' }
  | { type: 'analysisDetail'; hires: boolean; ltasSeconds: number; scope: boolean }
  | { type: 'setBands'; freqs: number[] }
  | { type: 'setSolo'; bands: number[] }
  | { type: 'setSoloCharacter'; mode: Character }
  | { type: 'matchSolo'; on: boolean; scope: MatchScope; metric: MatchMetric }
  | { type: 'setFix'; fix: FixName; on: boolean; params: Record<string, number> }
  | { type: 'selectSlot'; slot: number; keepPosition: boolean }
  | { type: 'armSlot'; slot: number; title: string; artist: string; url: string; art: string };
