import { describe, expect, it, vi } from 'vitest';
import { Bridge, type BridgeHandlers, type BridgeWindow } from './bridge';

function makeBridge() {
  const win: BridgeWindow = {};
  const handlers: BridgeHandlers = {
    authToken: vi.fn(),
    playhead: vi.fn(),
    hostGrid: vi.fn(),
    analysis: vi.fn(),
    fixState: vi.fn(),
    levelMatch: vi.fn(),
    bypassed: vi.fn(),
    adoptDawState: vi.fn(),
    nativeReference: vi.fn(),
    clipArmFailed: vi.fn(),
    slots: vi.fn(),
  };
  const bridge = new Bridge(win, handlers);
  // What the plug-in's drain does at the end of every tick.
  const drain = () => {
    const q = win.BV_cmdQueue;
    win.BV_cmdQueue = [];
    return JSON.parse(JSON.stringify(q));
  };
  const call = (name: string, ...args: unknown[]) => (win[name] as (...a: unknown[]) => void)(...args);
  return { win, handlers, bridge, drain, call };
}

describe('commands', () => {
  // Every command of the plug-in's table, with exactly the field names it reads.
  const cases: [string, (b: Bridge) => void, unknown][] = [
    ['play', (b) => b.play(12.5, 10, 20, true, 0.5), { type: 'play', start: 12.5, loopA: 10, loopB: 20, loop: true, gain: 0.5 }],
    ['stop', (b) => b.stop(), { type: 'stop' }],
    ['hostSpace', (b) => b.hostSpace(), { type: 'hostSpace' }],
    ['logout', (b) => b.logout(), { type: 'logout' }],
    ['setLoop', (b) => b.setLoop(1, 2, false), { type: 'setLoop', loopA: 1, loopB: 2, loop: false }],
    ['setGain', (b) => b.setGain(2), { type: 'setGain', gain: 2 }],
    ['setSyncToHost', (b) => b.setSyncToHost(false), { type: 'setSyncToHost', on: false }],
    ['dawState', (b) => b.dawState('{"x":1}'), { type: 'dawState', blob: '{"x":1}' }],
    ['openUrl', (b) => b.openUrl('http://127.0.0.1/'), { type: 'openUrl', url: 'http://127.0.0.1/' }],
    ['pickReference', (b) => b.pickReference(), { type: 'pickReference' }],
    ['setMonitor', (b) => b.setMonitor('project'), { type: 'setMonitor', source: 'project' }],
    ['setTilt', (b) => b.setTilt(3), { type: 'setTilt', value: 3 }],
    ['setSoloSteepness', (b) => b.setSoloSteepness(36.7), { type: 'setSoloSteepness', db: 36 }],
    ['analyzer', (b) => b.analyzer(true), { type: 'analyzer', on: true }],
    ['setBands', (b) => b.setBands([200, 2000]), { type: 'setBands', freqs: [200, 2000] }],
    ['setSolo', (b) => b.setSolo([1, 2]), { type: 'setSolo', bands: [1, 2] }],
    ['setSoloCharacter', (b) => b.setSoloCharacter('punch'), { type: 'setSoloCharacter', mode: 'punch' }],
    ['matchSolo', (b) => b.matchSolo(true, 'always', 'rms'), { type: 'matchSolo', on: true, scope: 'always', metric: 'rms' }],
    ['matchSolo r128', (b) => b.matchSolo(true, 'solo', 'r128'), { type: 'matchSolo', on: true, scope: 'solo', metric: 'r128' }],
    ['resetMeters', (b) => b.resetMeters(), { type: 'resetMeters' }],
    ['analysisDetail', (b) => b.analysisDetail(true, 30, false), { type: 'analysisDetail', hires: true, ltasSeconds: 30, scope: false }],
    ['selectSlot', (b) => b.selectSlot(3, true), { type: 'selectSlot', slot: 3, keepPosition: true }],
    [
      'armSlot',
      (b) => b.armSlot(7, { title: 'T', artist: 'A', url: 'file:///x.wav', art: 'http://c' }),
      { type: 'armSlot', slot: 7, title: 'T', artist: 'A', url: 'file:///x.wav', art: 'http://c' },
    ],
  ];
  it.each(cases)('%s queues the plug-in\'s shape', (_name, act, expected) => {
    const { bridge, drain } = makeBridge();
    act(bridge);
    expect(drain()).toEqual([expected]);
  });

  it('setFix sends every parameter of the stage, with the plug-in\'s defaults', () => {
    const { bridge, drain } = makeBridge();
    bridge.setFix('bellCut', true, {}, 3);
    bridge.setFix('resoCut', true, { f: 180 });
    bridge.setFix('comp', true, { ratio: 4 });
    bridge.setFix('trim', false);
    bridge.setFix('width', true);
    bridge.setFix('balance', true, { leftDb: -3 });
    bridge.setFix('monoLow', true);
    expect(drain()).toEqual([
      { type: 'setFix', fix: 'bellCut', on: true, params: { f: 3500, gainDb: -2, q: 1, slot: 3 } },
      { type: 'setFix', fix: 'resoCut', on: true, params: { f: 180, q: 5, depth: 3 } },
      { type: 'setFix', fix: 'comp', on: true, params: { thrDb: -12, ratio: 4, kneeDb: 4, makeupDb: 0 } },
      { type: 'setFix', fix: 'trim', on: false, params: { db: 0 } },
      { type: 'setFix', fix: 'width', on: true, params: { sideDb: 0 } },
      { type: 'setFix', fix: 'balance', on: true, params: { leftDb: -3, rightDb: 0 } },
      { type: 'setFix', fix: 'monoLow', on: true, params: { f: 100 } },
    ]);
  });

  it('a slider drag queues its last value only, without reordering other commands', () => {
    const { bridge, drain } = makeBridge();
    bridge.setGain(1);
    bridge.setGain(1.5);
    bridge.setMonitor('project');
    bridge.setGain(2);
    bridge.setGain(2.5);
    bridge.setFix('bellCut', true, { f: 100 }, 0);
    bridge.setFix('bellCut', true, { f: 110 }, 1);
    bridge.setFix('bellCut', true, { f: 120 }, 1);
    expect(drain().map((c: { type: string; gain?: number; params?: { f: number } }) => c.gain ?? c.params?.f ?? c.type)).toEqual([
      1.5,
      'setMonitor',
      2.5,
      100,
      120,
    ]);
  });

  it('moving a resonance cut keeps both halves of its off/on pair', () => {
    const { bridge, drain } = makeBridge();
    bridge.setFix('resoCut', false, { f: 120 });
    bridge.setFix('resoCut', true, { f: 130 });
    bridge.setFix('resoCut', false, { f: 130 });
    bridge.setFix('resoCut', true, { f: 140 });
    expect(drain()).toHaveLength(4);
  });

  it('keeps queueing after the plug-in swapped the queue for a new array', () => {
    const { bridge, win, drain } = makeBridge();
    bridge.stop();
    drain();
    delete win.BV_cmdQueue;
    bridge.hostSpace();
    expect(drain()).toEqual([{ type: 'hostSpace' }]);
  });
});

describe('pushed state', () => {
  const source = (lufs: number) => ({
    spectrum: Array.from({ length: 256 }, (_, i) => -i),
    lufs,
    rms: -16,
    peak: -3,
    active: true,
    corr: 0.5,
    corrLo: 0.9,
    side: -12,
    sideLo: -30,
    bal: 0.2,
    tp: -2.5,
    hitLo: -20,
    hitHi: -30,
    clip: 2,
    bandPeak: [-6],
  });

  it('hands analysis, fix state, level match, host grid and bypass to the page', () => {
    const { call, handlers } = makeBridge();
    call('BV_setAnalysis', { ref: source(-14), proj: source(-18) });
    call('BV_setHostGrid', { valid: true, bpm: 120, numerator: 7, denominator: 8, ppq: 3.5, isPlaying: true });
    call('BV_setLevelMatchState', { mode: 1, eligible: true, learned: false, haveSound: true, progress: 0.4, refTrimDb: 0, projTrimDb: 0 });
    call('BV_setBypassed', true);
    call('BV_setPlayhead', 12.3456);
    expect(vi.mocked(handlers.analysis).mock.calls[0][0].ref.lufs).toBe(-14);
    // The standard's values the tick did not carry read as the meters' floors.
    expect(vi.mocked(handlers.analysis).mock.calls[0][0].ref).toMatchObject({ m: -100, s: -100, i: -100, lra: 0, tpMax: -140 });
    call('BV_setAnalysis', { ref: { ...source(-14), m: -13.2, s: -14.1, i: -14.6, lra: 6.3, tpMax: -0.8 }, proj: source(-18) });
    expect(vi.mocked(handlers.analysis).mock.calls[1][0].ref).toMatchObject({ m: -13.2, s: -14.1, i: -14.6, lra: 6.3, tpMax: -0.8 });
    expect(vi.mocked(handlers.analysis).mock.calls[0][0].proj.spectrum).toHaveLength(256);
    expect(handlers.hostGrid).toHaveBeenCalledWith({ valid: true, bpm: 120, numerator: 7, denominator: 8, ppq: 3.5, isPlaying: true });
    expect(vi.mocked(handlers.levelMatch).mock.calls[0][0].progress).toBe(0.4);
    expect(handlers.bypassed).toHaveBeenCalledWith(true);
    expect(handlers.playhead).toHaveBeenCalledWith(12.3456);
  });

  it('takes the detail the page asked for only when it came whole, and does without it', () => {
    const { call, handlers } = makeBridge();
    const bands = Array.from({ length: 256 }, (_, i) => -30 - i / 10);
    call('BV_setAnalysis', {
      ref: { ...source(-14), hires: bands, ltas: bands, ltasSec: 12.5, scope: [0.5, 0.1, -0.25, 0, 0.3] },
      proj: { ...source(-18), hires: bands.slice(1), ltas: 'x', scope: Array.from({ length: 1000 }, (_, i) => i) },
    });
    call('BV_setAnalysis', { ref: source(-14), proj: source(-18) });
    const [[withDetail], [without]] = vi.mocked(handlers.analysis).mock.calls;
    expect(withDetail.ref).toMatchObject({ hires: bands, ltas: bands, ltasSec: 12.5, scope: [0.5, 0.1, -0.25, 0] });
    // A list of the wrong length would put bands at the wrong frequencies.
    expect(withDetail.proj.hires).toBeUndefined();
    expect(withDetail.proj.ltas).toBeUndefined();
    // At most 384 points, the most recent.
    expect(withDetail.proj.scope).toHaveLength(768);
    expect(withDetail.proj.scope?.at(-1)).toBe(999);
    for (const key of ['hires', 'ltas', 'ltasSec', 'scope']) expect(without.ref).not.toHaveProperty(key);
  });

  it('reads every reference slot, always eight of them', () => {
    const { call, handlers } = makeBridge();
    call('BV_setSlots', {
      active: 2,
      memMiB: 812.5,
      limitMiB: 3072,
      slots: [{ stage: 2, len: 8640000, evicted: false }, { stage: 0, len: 0, evicted: true }, { stage: 6 }, 'x'],
    });
    call('BV_setSlots', { active: 9, slots: [] });
    call('BV_setSlots', { active: 1 }); // no list: not a slot report
    const [[first], [second]] = vi.mocked(handlers.slots).mock.calls;
    expect(handlers.slots).toHaveBeenCalledTimes(2);
    const empty = { stage: 0, len: 0, evicted: false };
    expect(first).toEqual({
      active: 2,
      memMiB: 812.5,
      limitMiB: 3072,
      slots: [{ stage: 2, len: 8640000, evicted: false }, { stage: 0, len: 0, evicted: true }, { stage: 6, len: 0, evicted: false }, ...Array(5).fill(empty)],
    });
    expect(second.active).toBe(0);
    expect(second.slots).toHaveLength(8);
  });

  it('reads the fix state the plug-in pushes', () => {
    const { call, handlers } = makeBridge();
    call('BV_setFixState', {
      resoCut: [{ on: true, f: 180.0, depth: 3.0 }, { on: false, f: 0.0, depth: 0.0 }],
      bellCut: Array.from({ length: 6 }, () => ({ on: false, f: 0, gain: 0 })),
      comp: { on: true, grDb: 2.5 },
      trim: { on: false, db: 0 },
      width: { on: false, sideDb: 0 },
      balance: { on: false, leftDb: 0, rightDb: 0 },
      monoLow: { on: true, f: 100 },
      any: true,
    });
    const f = vi.mocked(handlers.fixState).mock.calls[0][0];
    expect(f.resoCut[0]).toEqual({ on: true, f: 180, depth: 3 });
    expect(f.comp.grDb).toBe(2.5);
    expect(f.monoLow).toEqual({ on: true, f: 100 });
  });

  it('ignores malformed pushes instead of failing the tick', () => {
    const { call, handlers, bridge } = makeBridge();
    expect(() => {
      call('BV_setAnalysis', { ref: null, proj: 3 });
      call('BV_setFixState', 'nonsense');
      call('BV_setHostGrid', undefined);
      call('BV_onNativeReference', 42);
    }).not.toThrow();
    expect(handlers.analysis).not.toHaveBeenCalled();
    expect(handlers.fixState).not.toHaveBeenCalled();
    expect(bridge.pageError).toBe('');
  });

  it('keeps the page\'s own faults out of the plug-in\'s push', () => {
    const { call, handlers, bridge } = makeBridge();
    vi.mocked(handlers.bypassed).mockImplementation(() => {
      throw new Error('boom');
    });
    expect(() => call('BV_setBypassed', false)).not.toThrow();
    expect(bridge.pageError).toBe('boom');
  });

  it('reports native reference picks and arming failures', () => {
    const { call, handlers } = makeBridge();
    call('BV_onNativeReference', { ok: false, reason: 'toolarge', name: '', refUrl: '', durationSec: 0 });
    call('BV_clipArmFailed', 'fetch');
    expect(handlers.nativeReference).toHaveBeenCalledWith({ ok: false, reason: 'toolarge', name: '', refUrl: '', durationSec: 0 });
    expect(handlers.clipArmFailed).toHaveBeenCalledWith('fetch');
  });

  it('reads the globals the tick sets', () => {
    const { win, bridge } = makeBridge();
    expect(bridge.native).toBe(false);
    expect(bridge.pluginInfo).toBeNull();
    win.BV_native = true;
    win.BV_enginePlaying = true;
    win.BV_pluginInfo = { os: 'linux', version: '0.4.0', clipLen: 44100, maxBlock: 512, cap: 16384, overflow: 0, armStage: 2, caps: 'fix1' };
    expect(bridge.native).toBe(true);
    expect(bridge.enginePlaying).toBe(true);
    expect(bridge.pluginInfo?.armStage).toBe(2);
  });
});

describe('sign-in token', () => {
  it('takes the plug-in\'s token once and reports it', () => {
    const { call, handlers, bridge } = makeBridge();
    call('BV_setAuthToken', 'abc');
    call('BV_setAuthToken', 'abc');
    expect(bridge.authToken).toBe('abc');
    expect(handlers.authToken).toHaveBeenCalledTimes(1);
  });

  it('does not take the old token back while a sign-out waits in the queue', () => {
    const { call, bridge, win, drain } = makeBridge();
    call('BV_setAuthToken', 'abc');
    bridge.logout();
    // The tick that drains the logout still pushes the token first.
    call('BV_setAuthToken', 'abc');
    expect(win.BV_authToken).toBeUndefined();
    expect(drain()).toEqual([{ type: 'logout' }]);
  });

  it('a sign-in in the page wins over the older token the plug-in still pushes', () => {
    const { call, bridge, win, handlers } = makeBridge();
    call('BV_setAuthToken', 'stale');
    bridge.setAuthToken('fresh');
    call('BV_setAuthToken', 'stale'); // the tick before the drain hands "fresh" over
    expect(win.BV_authToken).toBe('fresh');
    call('BV_setAuthToken', 'fresh'); // the plug-in took it
    call('BV_setAuthToken', 'other'); // and a later change on its side is taken again
    expect(win.BV_authToken).toBe('other');
    expect(handlers.authToken).toHaveBeenLastCalledWith('other');
  });

  it('a token the service refused is not taken back from the plug-in, a new one is', () => {
    const { call, bridge, win, drain, handlers } = makeBridge();
    call('BV_setAuthToken', 'stale');
    bridge.refuseToken('stale');
    expect(drain()).toEqual([{ type: 'logout' }]);
    // Ticks built before the plug-in handled the logout still carry it.
    call('BV_setAuthToken', 'stale');
    expect(win.BV_authToken).toBeUndefined();
    call('BV_setAuthToken', 'renewed');
    expect(win.BV_authToken).toBe('renewed');
    expect(handlers.authToken).toHaveBeenLastCalledWith('renewed');
  });

  it('publishes the current track as JSON text for the drain', () => {
    const { bridge, win } = makeBridge();
    bridge.setCurrentTrack({ title: 'Song "One"', artist: 'A', url: '', art: '' });
    expect(JSON.parse(win.BV_currentTrack as string)).toEqual({ title: 'Song "One"', artist: 'A', url: '', art: '' });
    bridge.setCurrentTrack(null);
    expect(win.BV_currentTrack).toBeUndefined();
  });
});
