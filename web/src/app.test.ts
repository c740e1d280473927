import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from './app';
import { CorrelationHistory } from './corrHistory';
import { serialise } from './state/savedState';
import { defaultSettings } from './state/settings';
import { heardDifference } from './ui/header';

type Win = Record<string, unknown>;

/** An App as the plug-in's page, with the plug-in's first tick already run. */
function pluginApp() {
  const win: Win = { BV_native: true };
  const app = new App(win, '?plugin=1');
  const drain = () => {
    const q = (win.BV_cmdQueue as { type: string }[]) ?? [];
    win.BV_cmdQueue = [];
    return JSON.parse(JSON.stringify(q));
  };
  const adopt = (text: string) => (win.BV_adoptDawState as (t: string) => void)(text);
  return { win, app, drain, adopt };
}

describe('resonance cuts, which the plug-in finds by frequency', () => {
  it('moving an engaged cut releases it at the old frequency first', () => {
    const { app, drain } = pluginApp();
    app.setFixParam('resoCut', 0, 'f', 150);
    app.setFixOn('resoCut', 0, true);
    app.setFixParam('resoCut', 0, 'f', 180);
    expect(drain().map((c: { on: boolean; params: { f: number } }) => [c.on, c.params.f])).toEqual([
      [true, 150],
      [false, 150],
      [true, 180],
    ]);
  });

  it('keeps two engaged cuts far enough apart to stay two', () => {
    const { app, drain } = pluginApp();
    app.setFixParam('resoCut', 0, 'f', 150);
    app.setFixOn('resoCut', 0, true);
    app.setFixParam('resoCut', 1, 'f', 150.5);
    app.setFixOn('resoCut', 1, true);
    const [first, second] = drain();
    expect(Math.abs(second.params.f - first.params.f)).toBeGreaterThanOrEqual(1.5);
  });
});

describe('solo by band', () => {
  it.each([
    ['click solos one band', [], 2, false, [2]],
    ['click on the soloed band unsolos it', [2], 2, false, []],
    ['click on another band moves the solo', [2], 0, false, [0]],
    ['shift-click spans from the solo to here', [1], 3, true, [1, 2, 3]],
    ['shift-click below a span extends it', [1, 2, 3], 0, true, [0, 1, 2, 3]],
    ['shift-click with nothing soloed solos one band', [], 1, true, [1]],
  ])('%s', (_what, before, index, shift, after) => {
    const { app, drain } = pluginApp();
    app.setBands([100, 1000, 5000]);
    app.setSolo(before as number[]);
    drain();
    app.soloBand(index as number, shift as boolean);
    expect(drain()).toEqual([{ type: 'setSolo', bands: after }]);
  });

  it('removing a split drops soloed bands that no longer exist', () => {
    const { app, drain } = pluginApp();
    app.setBands([100, 1000]);
    app.setSolo([2]);
    drain();
    app.setBands([100]);
    expect(drain()).toEqual([
      { type: 'setBands', freqs: [100] },
      { type: 'setSolo', bands: [] },
    ]);
  });
});

describe('transport', () => {
  it('play starts inside the loop region when looping, at the cue otherwise', () => {
    const { app, drain } = pluginApp();
    app.chooseTrack({ title: 'T', artist: 'A', url: '', art: '', id: '1', duration: 30 }, false);
    app.setLoop(10, 20, true);
    app.seek(5);
    drain();
    app.play();
    app.setLoop(10, 20, false);
    app.play();
    expect(drain().filter((c: { type: string }) => c.type === 'play')).toEqual([
      { type: 'play', start: 10, loopA: 10, loopB: 20, loop: true, gain: 1 },
      { type: 'play', start: 5, loopA: 10, loopB: 20, loop: false, gain: 1 },
    ]);
  });

  it('choosing a track announces it and clears the loop region', () => {
    const { app, win, drain } = pluginApp();
    app.setLoop(3, 4, true);
    // A library track goes by title and artist, so the plug-in arms the original file.
    app.chooseTrack({ title: 'Song', artist: 'Band', url: '/api/track?id=9', art: 'http://x/a.jpg', id: '9', duration: 100 });
    expect(JSON.parse(win.BV_currentTrack as string)).toEqual({ title: 'Song', artist: 'Band', url: '', art: 'http://x/a.jpg' });
    expect(drain().at(-1)).toEqual({ type: 'play', start: 0, loopA: 0, loopB: 0, loop: true, gain: 1 });
  });
});

describe('measurements', () => {
  it('keep each tick\'s correlation of both sources for the last 10 s', () => {
    const h = new CorrelationHistory();
    for (let t = 0; t <= 12_000; t += 60) h.push(t, t / 12_000, -t / 12_000);
    expect(h.times[0]).toBeGreaterThanOrEqual(2_000);
    expect(h.times[0]).toBeLessThan(2_060);
    expect(h.times.at(-1)).toBe(12_000);
    expect([h.ref.at(-1), h.proj.at(-1)]).toEqual([1, -1]);
    expect([h.ref.length, h.proj.length]).toEqual([h.times.length, h.times.length]);
  });

  it('stop being shown when the plug-in stops sending them', () => {
    const { app, win } = pluginApp();
    const tick = (withAnalysis: boolean) => {
      if (withAnalysis) (win.BV_setAnalysis as (a: unknown) => void)({ ref: { spectrum: [] }, proj: { spectrum: [] } });
      (win.BV_setBypassed as (b: boolean) => void)(false);
    };
    tick(true);
    for (let i = 0; i < 5; i++) tick(false);
    expect(app.live.analysis).not.toBeNull();
    tick(false);
    expect(app.live.analysis).toBeNull();
  });
});

describe('analysis detail asked of the plug-in', () => {
  const details = (cmds: { type: string }[]) => cmds.filter((c) => c.type === 'analysisDetail');

  it('is asked on connecting and again on every change of need, and only then', () => {
    const { app, drain } = pluginApp();
    app.connected();
    expect(drain()).toEqual([
      { type: 'analyzer', on: true },
      { type: 'analysisDetail', hires: true, ltasSeconds: 0, scope: true },
    ]);
    // Each step drained as a tick would: queued detail replaces its own still waiting.
    const steps: [string, () => void][] = [
      ['slope, smoothing and peak hold are the page\'s own business', () => app.setDisplay({ slope: 3, smoothing: 6, peakHold: true })],
      ['the average window', () => app.setDisplay({ averageSec: 30 })],
      ['another tab: no scope drawn, the average keeps counting', () => app.setAnalysisShown(false)],
      ['back', () => app.setAnalysisShown(true)],
      ['scope hidden', () => app.setDisplay({ scope: false })],
      ['analyzer off', () => app.setAnalyzer(false)],
    ];
    const sent = steps.map(([what, act]) => {
      act();
      return [what, details(drain())];
    });
    const d = (hires: boolean, ltasSeconds: number, scope: boolean) => [{ type: 'analysisDetail', hires, ltasSeconds, scope }];
    expect(sent).toEqual([
      [steps[0][0], []],
      [steps[1][0], d(true, 30, true)],
      [steps[2][0], d(true, 30, false)],
      [steps[3][0], d(true, 30, true)],
      [steps[4][0], d(true, 30, false)],
      [steps[5][0], d(false, 30, false)],
    ]);
    // Coalesced while waiting: one tick carries only the latest need.
    app.setDisplay({ averageSec: 10 });
    app.setDisplay({ averageSec: 0 });
    expect(details(drain())).toEqual(d(false, 0, false));
  });

  it('is asked again with the saved choices when the plug-in hands its settings over', () => {
    const { drain, adopt } = pluginApp();
    const s = defaultSettings();
    s.display.averageSec = 10;
    adopt(serialise(s));
    expect(details(drain())).toEqual([{ type: 'analysisDetail', hires: true, ltasSeconds: 10, scope: true }]);
  });
});

describe('level matching', () => {
  it('matches by the standard loudness unless told otherwise, and shows what still separates the two as heard', () => {
    const { app, win } = pluginApp();
    expect(app.settings.match.metric).toBe('r128');
    const source = (s: number, active = true) => ({ spectrum: [], s, active });
    (win.BV_setAnalysis as (a: unknown) => void)({ ref: source(-9.6), proj: source(-14.1) });
    (win.BV_setLevelMatchState as (s: unknown) => void)({ mode: 2, eligible: true, learned: true, haveSound: true, progress: 1, refTrimDb: -4.5, projTrimDb: 0 });
    expect(heardDifference(app)).toBe('\u0394 heard 0.0 LU');
    (win.BV_setLevelMatchState as (s: unknown) => void)({ mode: 2, eligible: true, learned: true, haveSound: true, progress: 1, refTrimDb: -3.5, projTrimDb: 0 });
    expect(heardDifference(app)).toBe('\u0394 heard +1.0 LU');
    (win.BV_setAnalysis as (a: unknown) => void)({ ref: source(-9.6, false), proj: source(-14.1) });
    expect(heardDifference(app)).toBe('');
  });
});

describe('saving with the DAW project', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  const saves = (cmds: { type: string; blob?: string }[]) => cmds.filter((c) => c.type === 'dawState');

  it('saves nothing before the plug-in handed its saved settings over', () => {
    const { app, drain } = pluginApp();
    app.setTilt(3);
    vi.runAllTimers();
    expect(saves(drain())).toEqual([]);
  });

  it('after the hand-over, a burst of changes is saved once, as it ends', () => {
    const { app, drain, adopt } = pluginApp();
    const s = defaultSettings();
    adopt(serialise(s));
    drain();
    app.setTilt(1);
    app.setTilt(2);
    app.setMonitor('project');
    expect(saves(drain())).toEqual([]);
    vi.runAllTimers();
    const saved = saves(drain());
    expect(saved).toHaveLength(1);
    expect(JSON.parse(saved[0].blob!).settings).toMatchObject({ tilt: 2, monitor: 'project' });
  });

  it('a hand-over that reads back unchanged is not saved again', () => {
    const { drain, adopt } = pluginApp();
    adopt(serialise(defaultSettings()));
    vi.runAllTimers();
    expect(saves(drain())).toEqual([]);
  });

  it('settings it cannot read leave a note and stay in the project until the user changes something', () => {
    const { app, drain, adopt } = pluginApp();
    adopt(JSON.stringify({ calyra: 2, settings: { fromTheFuture: true } }));
    expect(app.live.note).toContain('another Calyra version');
    vi.runAllTimers();
    expect(saves(drain())).toEqual([]);
    app.setCharacter('punch');
    vi.runAllTimers();
    expect(saves(drain())).toHaveLength(1);
  });
});

describe('a token the service refuses', () => {
  it('signs the page and the plug-in out and says why, until a token is taken again', () => {
    const { app, win, drain } = pluginApp();
    const push = (t: string) => (win.BV_setAuthToken as (t: string) => void)(t);
    push('stale');
    expect(app.live.token).toBe('stale');
    app.tokenRefused('stale');
    expect(app.live.token).toBe('');
    expect(app.live.signInNote).toContain('not accepted');
    expect(drain()).toEqual([{ type: 'logout' }]);
    expect(win.BV_authToken).toBeUndefined();
    push('stale'); // the plug-in had not seen the logout yet
    expect(app.live.token).toBe('');
    push('renewed');
    expect(app.live.token).toBe('renewed');
    expect(app.live.signInNote).toBe('');
  });

  it('an answer for a token the page no longer holds changes nothing', () => {
    const { app, win, drain } = pluginApp();
    (win.BV_setAuthToken as (t: string) => void)('current');
    app.tokenRefused('older');
    expect(app.live.token).toBe('current');
    expect(app.live.signInNote).toBe('');
    expect(drain()).toEqual([]);
  });
});

describe('reference slots', () => {
  const track = (title: string, id = title) => ({ title, artist: 'Demo', url: '', art: '', id, duration: 60 });
  const idle = { stage: 0, len: 0, evicted: false };
  const report = (active: number, ...given: [number, { stage: number; len?: number; evicted?: boolean }][]) => {
    const slots = Array.from({ length: 8 }, () => ({ ...idle }));
    for (const [i, s] of given) slots[i] = { ...idle, ...s };
    return { active, memMiB: 0, limitMiB: 3072, slots };
  };
  /** The plug-in's tick: its slot report, then the drain. */
  function slotApp() {
    const p = pluginApp();
    const tick = (state = report(p.app.settings.active)) => {
      (p.win.BV_setSlots as (s: unknown) => void)(state);
      return p.drain();
    };
    const current = () => JSON.parse((p.win.BV_currentTrack as string) ?? 'null');
    return { ...p, tick, current };
  }

  it('selecting a slot sends the change with that slot\'s own region and gain, and its track', () => {
    const { app, tick, drain, current } = slotApp();
    tick();
    app.chooseTrack(track('One'), false);
    app.setLoop(4, 8, true);
    app.setGain(0.5);
    app.chooseTrack(track('Two'), false, 1);
    app.setLoop(10, 12, false);
    drain();

    app.selectSlot(0);
    expect(drain()).toEqual([
      { type: 'selectSlot', slot: 0, keepPosition: false },
      { type: 'setLoop', loopA: 4, loopB: 8, loop: true },
      { type: 'setGain', gain: 0.5 },
    ]);
    expect(current().title).toBe('One');
    // "Same passage" is the choice of the slot left behind.
    app.setSamePassage(true);
    app.selectSlot(1);
    expect(drain()).toEqual([
      { type: 'selectSlot', slot: 1, keepPosition: true },
      { type: 'setLoop', loopA: 10, loopB: 12, loop: false },
      { type: 'setGain', gain: 1 },
    ]);
    expect([current().title, app.slot.samePassage, app.slot.loop]).toEqual(['Two', false, { a: 10, b: 12, on: false }]);
    // An empty slot clears the current track, so the plug-in keeps the slot empty.
    app.selectSlot(6);
    expect(current()).toBeNull();
    drain();
    app.selectSlot(6); // already active
    app.selectSlot(8); // no such slot
    expect(drain()).toEqual([]);
  });

  it('a track put in a free slot goes there in the same tick as the slot change, and plays', () => {
    const { app, tick, drain, current } = slotApp();
    tick();
    app.chooseTrack(track('One'), false);
    app.setLoop(4, 8, true);
    drain();
    expect(app.freeSlot()).toBe(1);
    app.chooseTrack(track('Two'), true, app.freeSlot());
    expect(drain()).toEqual([
      { type: 'selectSlot', slot: 1, keepPosition: false },
      { type: 'setLoop', loopA: 0, loopB: 0, loop: true },
      { type: 'setGain', gain: 1 },
      { type: 'play', start: 0, loopA: 0, loopB: 0, loop: true, gain: 1 },
    ]);
    expect(current().title).toBe('Two');
    expect(app.settings.slots.map((s) => s.track?.title ?? '')).toEqual(['One', 'Two', '', '', '', '', '', '']);
  });

  it('a plug-in that holds one reference gets no slot commands', () => {
    const { app, drain, current } = slotApp();
    app.chooseTrack(track('One'), false);
    app.chooseTrack(track('Two'), false, 3);
    app.selectSlot(2);
    expect(drain()).toEqual([]);
    expect(current().title).toBe('Two');
    expect(app.settings.active).toBe(0);
  });

  it('a reopened project announces the active slot, then arms the others one a tick, skipping what the plug-in holds', () => {
    const { win, tick, adopt, drain, current } = slotApp();
    const s = defaultSettings();
    for (const [i, title] of [[0, 'A'], [2, 'C'], [4, 'E'], [7, 'H']] as const) s.slots[i].track = track(title);
    s.slots[2].loop = { a: 3, b: 9, on: true };
    s.active = 2;
    const arms = (cmds: { type: string }[]) => cmds.filter((c) => c.type === 'armSlot');
    // The adopting tick reports the slots, then hands the saved state over; its drain takes the replay.
    (win.BV_setSlots as (s: unknown) => void)(report(0));
    adopt(serialise(s));
    const replayed = drain();
    expect(replayed.slice(0, 1)).toEqual([{ type: 'selectSlot', slot: 2, keepPosition: false }]);
    expect(replayed).toContainEqual({ type: 'setLoop', loopA: 3, loopB: 9, loop: true });
    expect(arms(replayed)).toEqual([]);
    expect(current().title).toBe('C');
    const ticks: unknown[] = [];
    // Slot 4 is still held by the plug-in (its window was closed and opened again).
    for (let i = 0; i < 3; i++) ticks.push(arms(tick(report(2, [4, { stage: 2, len: 100 }]))));
    expect(ticks).toEqual([
      [{ type: 'armSlot', slot: 0, title: 'A', artist: 'Demo', url: '', art: '' }],
      [{ type: 'armSlot', slot: 7, title: 'H', artist: 'Demo', url: '', art: '' }],
      [],
    ]);
  });
});
