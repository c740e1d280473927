import { describe, expect, it } from 'vitest';
import { Bridge, type BridgeHandlers } from '../bridge/bridge';
import { SAVED_STATE_VERSION, replay, restore, serialise } from './savedState';
import { type Settings, defaultSettings, normaliseBands } from './settings';

function changed(): Settings {
  const s = defaultSettings();
  s.slots[0] = {
    track: { title: 'Sweep', artist: 'Demo', url: '', art: '', id: '3', duration: 20 },
    loop: { a: 1, b: 0, on: true },
    gain: 2,
    samePassage: false,
  };
  s.slots[2] = {
    track: { title: 'Drum Loop', artist: 'Demo', url: '', art: 'http://127.0.0.1:47465/api/cover?id=7', id: '7', duration: 16 },
    loop: { a: 2, b: 6.5, on: false },
    gain: 0.5,
    samePassage: true,
  };
  s.slots[5].track = { title: 'Mix v3', artist: '', url: 'file:///home/me/mix%20v3.wav', art: '', id: '', duration: 0 };
  s.active = 2;
  s.monitor = 'project';
  s.sync = false;
  s.bands = [200, 2000];
  s.solo = [1, 2];
  s.steepness = 48;
  s.character = 'sustain';
  s.tilt = 3;
  s.fix.resoCut[1] = { on: true, params: { f: 180, q: 8, depth: 6 } };
  s.fix.bellCut[4] = { on: true, params: { f: 5000, gainDb: 2, q: 2 } };
  s.fix.comp[0].on = true;
  s.match = { on: true, scope: 'always', metric: 'rms' };
  s.display = { curve: 'average', averageSec: 30, slope: 4.5, smoothing: 3, peakHold: true, scope: false };
  return s;
}

const noop = () => {};
const handlers: BridgeHandlers = {
  authToken: noop, playhead: noop, hostGrid: noop, analysis: noop, fixState: noop,
  levelMatch: noop, bypassed: noop, adoptDawState: noop, nativeReference: noop, clipArmFailed: noop, slots: noop,
};

describe('saved state', () => {
  it('comes back as it was saved', () => {
    const s = changed();
    const text = serialise(s);
    const back = restore(text);
    expect(back.note).toBe('');
    expect(back.settings).toEqual(s);
    // A page from before the slots finds the active slot's reference where it kept its one.
    expect(JSON.parse(text).settings).toMatchObject({ track: s.slots[2].track, loop: s.slots[2].loop, gain: 0.5 });
  });

  it('a text saved before the slots gives its track, region and gain to the first slot, and keeps its level match', () => {
    const older = {
      calyra: 1,
      settings: {
        track: { title: 'Drum Loop', artist: 'Demo', url: '', art: '', id: '7', duration: 16 },
        loop: { a: 2, b: 6.5, on: false },
        gain: 0.5,
        match: { on: true, scope: 'solo', metric: 'rms' },
      },
    };
    const back = restore(JSON.stringify(older));
    expect(back.note).toBe('');
    const d = defaultSettings();
    expect(back.settings.active).toBe(0);
    const { track, loop, gain } = older.settings;
    expect(back.settings.slots).toEqual([{ track, loop, gain, samePassage: false }, ...d.slots.slice(1)]);
    expect(back.settings.match).toEqual({ on: true, scope: 'solo', metric: 'rms' });
    // Without a saved choice, level matching matches all the time.
    expect(restore(JSON.stringify({ calyra: 1, settings: {} })).settings.match.scope).toBe('always');
  });

  it('an empty text (a new plug-in) gives the defaults without a note', () => {
    expect(restore('')).toEqual({ settings: defaultSettings(), note: '' });
  });

  it.each([
    ['not JSON', '{"calyra":1, settings'],
    ['JSON of something else', '[1,2,3]'],
    ['another program\'s object', '{"volume":3}'],
    ['a newer format', JSON.stringify({ calyra: SAVED_STATE_VERSION + 1, settings: {} })],
  ])('%s gives the defaults and a note', (_what, text) => {
    const back = restore(text);
    expect(back.settings).toEqual(defaultSettings());
    expect(back.note).not.toBe('');
  });

  it('values that do not fit fall back or are clamped, the rest is kept', () => {
    const text = JSON.stringify({
      calyra: 1,
      settings: {
        gain: 99,
        monitor: 'both',
        tilt: -5,
        steepness: 30,
        bands: [5000, 'x', 100, 105, 50000],
        solo: [0, 7, -1, 1.5, 2],
        loop: { a: 10, b: 4, on: 'yes' },
        fix: { bellCut: [{ on: true, params: { f: 1e9, gainDb: 3, q: null } }], comp: 'broken' },
        character: 'punch',
        track: { title: '' },

        display: { curve: 'both', averageSec: 20, slope: 5, smoothing: 6, peakHold: 'on', scope: false },
      },
    });
    const s = restore(text).settings;
    const d = defaultSettings();
    expect(s.slots[0].gain).toBe(4);
    expect(s.monitor).toBe(d.monitor);
    expect(s.tilt).toBe(0);
    expect(s.steepness).toBe(d.steepness);
    expect(s.bands).toEqual([100, 5000, 19000]);
    expect(s.solo).toEqual([0, 2]);
    expect(s.slots[0].loop).toEqual({ a: 10, b: 0, on: true });
    // Slot 0 only cuts; the frequency is held to what the plug-in accepts.
    expect(s.fix.bellCut[0]).toEqual({ on: true, params: { f: 16000, gainDb: 0, q: d.fix.bellCut[0].params.q } });
    expect(s.fix.comp).toEqual(d.fix.comp);
    expect(s.character).toBe('punch');
    expect(s.slots[0].track).toBeNull();
    expect(s.display).toEqual({ ...d.display, smoothing: 6, scope: false });
  });

  it('slots that do not fit read as empty, and an active index out of range as the first', () => {
    const text = JSON.stringify({
      calyra: 1,
      settings: {
        slots: [{ track: { title: 'Kept' }, gain: 9, loop: 'x', samePassage: 'yes' }, 'nonsense', null, { track: { title: 3 } }],
        active: 8,
      },
    });
    const s = restore(text).settings;
    const d = defaultSettings();
    expect(s.slots.map((x) => x.track?.title ?? null)).toEqual(['Kept', null, null, null, null, null, null, null]);
    expect(s.slots[0]).toMatchObject({ gain: 4, loop: d.slots[0].loop, samePassage: false });
    expect(s.active).toBe(0);
  });

  it('a text saved before the display choices existed keeps its settings and gets the default display', () => {
    const { display: _none, ...older } = changed();
    const back = restore(JSON.stringify({ calyra: 1, settings: older }));
    expect(back.note).toBe('');
    expect(back.settings).toEqual({ ...changed(), display: defaultSettings().display });
  });

  it('replay brings a fresh plug-in to the saved settings', () => {
    const win: Record<string, unknown> = {};
    replay(changed(), new Bridge(win, handlers));
    const cmds = win.BV_cmdQueue as { type: string }[];
    expect(cmds).toEqual([
      // The active slot first: the region, the gain and the track are its.
      { type: 'selectSlot', slot: 2, keepPosition: false },
      { type: 'setMonitor', source: 'project' },
      { type: 'setGain', gain: 0.5 },
      { type: 'setSyncToHost', on: false },
      { type: 'setLoop', loopA: 2, loopB: 6.5, loop: false },
      { type: 'analyzer', on: true },
      { type: 'setBands', freqs: [200, 2000] },
      { type: 'setSoloSteepness', db: 48 },
      { type: 'setSoloCharacter', mode: 'sustain' },
      { type: 'setTilt', value: 3 },
      { type: 'setSolo', bands: [1, 2] },
      { type: 'setFix', fix: 'resoCut', on: true, params: { f: 180, q: 8, depth: 6 } },
      { type: 'setFix', fix: 'bellCut', on: true, params: { f: 5000, gainDb: 2, q: 2, slot: 4 } },
      { type: 'setFix', fix: 'comp', on: true, params: { thrDb: -12, ratio: 2, kneeDb: 4, makeupDb: 0 } },
      { type: 'matchSolo', on: true, scope: 'always', metric: 'rms' },
    ]);
    expect(JSON.parse(win.BV_currentTrack as string)).toEqual({
      title: 'Drum Loop', artist: 'Demo', url: '', art: 'http://127.0.0.1:47465/api/cover?id=7',
    });
  });
});

describe('band splits', () => {
  it.each([
    [[2000, 200], [200, 2000]],
    [[100, 102, 1000], [100, 1000]],
    [[10, 30000], [25, 19000]],
    [[100, 200, 400, 800], [100, 200, 400]],
    [[NaN, 500], [500]],
  ])('%j becomes %j', (given, expected) => {
    expect(normaliseBands(given)).toEqual(expected);
  });
});
