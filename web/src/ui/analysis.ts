// The analysis view: spectra, bands and listening aids, and the meters of
// both sources side by side.

import type { App } from '../app';
import type { SourceAnalysis } from '../bridge/types';
import { formatBalance, formatCorrelation, formatDb, formatDbChange, formatHz } from '../format';
import { withKey } from '../keys';
import { AVERAGE_WINDOWS, MAX_SPLITS, MAX_TILT, STEEPNESS_STEPS, bandEdges } from '../state/settings';
import { SLOPES, SMOOTHINGS, type SlopeComp, type Smoothing } from './curves';
import { h, segmented, setText, slider, toggleClass } from './dom';
import { spectrumView, unitToFreq, freqToUnit } from './spectrum';
import { stereoView } from './stereo';

/** A band edge in few characters: 80, 250, 1k, 2.5k, 20k. */
const shortHz = (f: number) => (f >= 1000 ? `${Number((f / 1000).toFixed(f >= 10000 ? 0 : 1))}k` : String(Math.round(f)));

function bandControls(app: App) {
  const list = h('div', { class: 'bands', role: 'group', 'aria-label': 'Bands: click to solo, shift-click for a span' });
  const add = h('button', { type: 'button', class: 'small', text: '+ Split' });
  add.addEventListener('click', () => {
    // Split the widest band (on the log axis) in its middle.
    const edges = bandEdges(app.settings.bands);
    let best = 0;
    for (let i = 1; i < edges.length - 1; i++) {
      if (freqToUnit(edges[i + 1]) - freqToUnit(edges[i]) > freqToUnit(edges[best + 1]) - freqToUnit(edges[best])) best = i;
    }
    const mid = unitToFreq((freqToUnit(edges[best]) + freqToUnit(edges[best + 1])) / 2);
    app.setBands([...app.settings.bands, mid]);
  });
  const clear = h('button', { type: 'button', class: 'small', text: 'Unsolo' });
  clear.addEventListener('click', () => app.setSolo([]));
  // The buttons come first: adding a band never moves them.
  const el = h('div', { class: 'band-row' }, add, clear, list);
  let shownKey = '';
  return {
    el,
    update() {
      const bands = app.settings.bands;
      const key = JSON.stringify([bands, app.settings.solo]);
      add.disabled = bands.length >= MAX_SPLITS;
      clear.disabled = app.settings.solo.length === 0;
      if (key === shownKey) return;
      shownKey = key;
      const edges = bandEdges(bands);
      const solo = app.settings.solo;
      const lo = solo.length ? Math.min(...solo) : -1;
      const hi = solo.length ? Math.max(...solo) : -1;
      list.replaceChildren(
        ...edges.slice(0, -1).map((f, i) => {
          const on = i >= lo && i <= hi;
          const b = h('button', {
            type: 'button',
            class: `band${on ? ' on' : ''}`,
            'aria-pressed': String(on),
            text: `${shortHz(f)}\u2013${shortHz(edges[i + 1])}`,
            title: `${formatHz(f)} to ${formatHz(edges[i + 1])}: click to solo; shift-click to solo a span`,
          });
          b.addEventListener('click', (e) => app.soloBand(i, e.shiftKey));
          return b;
        }),
        ...bands.map((f, i) => {
          const input = h('input', {
            type: 'number',
            class: 'split-input',
            min: 25,
            max: 19000,
            step: 1,
            value: Math.round(f),
            'aria-label': `Split ${i + 1} in Hz`,
            title: `Split ${i + 1} (Hz)`,
          });
          input.addEventListener('change', () => {
            const v = Number(input.value);
            if (!Number.isFinite(v)) return;
            app.setBands(bands.map((x, j) => (j === i ? v : x)));
          });
          return input;
        }),
      );
    },
  };
}

function toggle(text: string, title: string, onClick: () => void) {
  const b = h('button', { type: 'button', class: 'toggle small', 'aria-pressed': 'false', text, title });
  b.addEventListener('click', onClick);
  return {
    el: b,
    set(on: boolean) {
      toggleClass(b, 'on', on);
      b.setAttribute('aria-pressed', String(on));
    },
  };
}

function choice<T extends number>(label: string, title: string, options: readonly T[], text: (v: T) => string, onPick: (v: T) => void) {
  const select = h('select', { 'aria-label': label, title });
  for (const v of options) select.append(h('option', { value: v, text: text(v) }));
  select.addEventListener('change', () => onPick(Number(select.value) as T));
  return {
    el: select,
    set(v: T) {
      if (document.activeElement !== select) select.value = String(v);
    },
  };
}

/** How the spectrum is shown: momentary or long-term average (and over what),
 *  slope compensation, smoothing, peak hold, and whether the scope is shown. */
function viewControls(app: App) {
  const curve = segmented(
    'Spectrum',
    [
      { value: 'momentary', text: 'Momentary', title: 'The spectrum as it is now' },
      { value: 'average', text: 'Average', title: 'The long-term average spectrum' },
    ],
    (v) => app.setDisplay({ curve: v }),
  );
  const avgWindow = choice(
    'Average over',
    'What the long-term average covers; Reset (meters) starts it again',
    AVERAGE_WINDOWS,
    (v) => (v === 0 ? 'since reset' : `last ${v} s`),
    (v) => app.setDisplay({ averageSec: v }),
  );
  const slope = choice<SlopeComp>(
    'Slope compensation',
    'Adds this many dB per octave about 1 kHz, so pink noise reads flat at 3 dB/oct',
    SLOPES,
    (v) => (v === 0 ? '0 dB/oct' : `+${v} dB/oct`),
    (v) => app.setDisplay({ slope: v }),
  );
  const smoothing = choice<Smoothing>(
    'Smoothing',
    'Averages the power over a fraction of an octave',
    SMOOTHINGS,
    (v) => (v === 0 ? 'No smoothing' : `1/${v} oct`),
    (v) => app.setDisplay({ smoothing: v }),
  );
  const peak = toggle('Peak hold', 'Hold the highest level of each band', () => app.setDisplay({ peakHold: !app.settings.display.peakHold }));
  const resetPeaks = h('button', { type: 'button', class: 'small', text: 'Reset peaks' });
  resetPeaks.addEventListener('click', () => app.resetPeaks());
  const scope = toggle('Scope', 'The vectorscope and correlation history of both', () => app.setDisplay({ scope: !app.settings.display.scope }));
  const el = h(
    'div',
    { class: 'view-row', role: 'group', 'aria-label': 'Spectrum display' },
    curve.el,
    avgWindow.el,
    slope.el,
    smoothing.el,
    peak.el,
    resetPeaks,
    scope.el,
  );
  return {
    el,
    update() {
      const d = app.settings.display;
      curve.set(d.curve);
      avgWindow.set(d.averageSec as (typeof AVERAGE_WINDOWS)[number]);
      slope.set(d.slope);
      smoothing.set(d.smoothing);
      peak.set(d.peakHold);
      scope.set(d.scope);
      resetPeaks.disabled = !d.peakHold;
      avgWindow.el.disabled = d.curve !== 'average';
    },
  };
}

function aidControls(app: App) {
  const steep = h('select', { 'aria-label': 'Solo steepness' });
  for (const db of STEEPNESS_STEPS) steep.append(h('option', { value: db, text: `${db} dB/oct` }));
  steep.addEventListener('change', () => app.setSteepness(Number(steep.value)));
  const character = segmented(
    'Character',
    [
      { value: 'off', text: 'Off' },
      { value: 'punch', text: 'Punch' },
      { value: 'sustain', text: 'Sustain' },
    ],
    (v) => app.setCharacter(v),
  );
  const tilt = slider({
    label: 'Tilt',
    min: 0,
    max: MAX_TILT,
    step: 0.5,
    reset: 0,
    format: (v) => (v <= 0.05 ? 'off' : `\u00b1${v.toFixed(1)} dB`),
    onInput: (v) => app.setTilt(v),
  });
  const analyzer = h('button', { type: 'button', class: 'toggle small tab-extra', 'aria-pressed': 'true', text: 'Analyzer' });
  analyzer.addEventListener('click', () => app.setAnalyzer(!app.settings.analyzer));
  const el = h(
    'div',
    { class: 'aids' },
    h('label', { class: 'field', title: 'Steepness of the solo band' }, h('span', { class: 'label', text: 'Slope' }), steep),
    h('div', { class: 'field' }, h('span', { class: 'label', text: 'Character' }), character.el),
    tilt.el,
  );
  return {
    el,
    analyzer,
    update() {
      const s = app.settings;
      if (document.activeElement !== steep) steep.value = String(s.steepness);
      character.set(s.character);
      tilt.set(s.tilt);
      toggleClass(analyzer, 'on', s.analyzer);
      analyzer.setAttribute('aria-pressed', String(s.analyzer));
    },
  };
}

interface Row {
  label: string;
  title?: string;
  over?(s: SourceAnalysis): boolean; // shown as a warning
  unit?: string;
  value(s: SourceAnalysis): string;
  bar?(s: SourceAnalysis): number; // 0..1
  diff?(r: SourceAnalysis, p: SourceAnalysis): string;
}

const level = (v: number) => Math.max(0, Math.min(1, (v + 60) / 60));
const dbRow = (label: string, pick: (s: SourceAnalysis) => number, floor: number, unit = 'dB'): Row => ({
  label,
  value: (s) => formatDb(pick(s), floor, 1, unit),
  bar: (s) => level(pick(s)),
  // Loudness differs in LU, levels in dB.
  diff: (r, p) => (pick(r) > floor && pick(p) > floor ? formatDbChange(pick(r) - pick(p), 1, unit.startsWith('LU') ? 'LU' : 'dB') : ''),
});

const luRow = (label: string, title: string, pick: (s: SourceAnalysis) => number, floor: number, unit: string): Row => ({
  ...dbRow(label, pick, floor, unit),
  title,
});

// Peak to loudness ratio: how far the true-peak maximum stands above the
// integrated loudness, once both have been measured.
const plr = (s: SourceAnalysis) => (s.i > -100 && s.tpMax > -140 ? s.tpMax - s.i : -100);

const ROWS: Row[] = [
  luRow('Short-term', 'Loudness over the last 3 s, to the broadcast standard (BS.1770, EBU R128)', (s) => s.s, -100, 'LUFS'),
  luRow('Momentary', 'Loudness over the last 400 ms, to the broadcast standard', (s) => s.m, -100, 'LUFS'),
  luRow('Integrated', 'Gated loudness since the last reset, to the broadcast standard', (s) => s.i, -100, 'LUFS'),
  {
    label: 'Range',
    title: 'Loudness range (LRA, EBU Tech 3342) since the last reset',
    value: (s) => `${s.lra.toFixed(1)} LU`,
    diff: (r, p) => (r.lra > 0 && p.lra > 0 ? formatDbChange(r.lra - p.lra, 1, 'LU') : ''),
  },
  {
    ...luRow('True peak max', 'Largest true peak since the last reset (4\u00d7 oversampled)', (s) => s.tpMax, -140, 'dBTP'),
    over: (s) => s.tpMax > 0,
  },
  { ...luRow('PLR', 'Peak to loudness ratio: true peak max minus integrated loudness', plr, -100, 'LU'), bar: undefined },
  luRow('K level', 'A quick K-weighted level of the mono mix over about 3 s: follows fast, not the broadcast standard', (s) => s.lufs, -100, 'dB'),
  dbRow('RMS', (s) => s.rms, -100),
  dbRow('Peak', (s) => s.peak, -100),
  { ...dbRow('True peak', (s) => s.tp, -140, 'dBTP'), over: (s) => s.tp > 0 },
  { label: 'Correlation', value: (s) => formatCorrelation(s.corr), bar: (s) => (s.corr + 1) / 2 },
  { label: 'Low corr.', title: 'Correlation below 150 Hz', value: (s) => formatCorrelation(s.corrLo), bar: (s) => (s.corrLo + 1) / 2 },
  { label: 'Side', title: 'Side to mid level', value: (s) => formatDb(s.side, -100) },
  { label: 'Low side', title: 'Side to mid level below 150 Hz', value: (s) => formatDb(s.sideLo, -100) },
  { label: 'Balance', value: (s) => formatBalance(s.bal) },
  { label: 'Clip events', value: (s) => String(s.clip), over: (s) => s.clip > 0 },
  { label: 'Low hits', title: 'Kick and bass hits, 45\u2013110 Hz', value: (s) => formatDb(s.hitLo, -140), bar: (s) => level(s.hitLo) },
  { label: 'High hits', title: 'Snare and click hits, 1.5\u20135 kHz', value: (s) => formatDb(s.hitHi, -140), bar: (s) => level(s.hitHi) },
];

function meterTable(app: App) {
  const reset = h('button', {
    type: 'button',
    class: 'small',
    text: 'Reset',
    title: withKey('Start integrated loudness, range and the peak holds of both afresh', 'R'),
  });
  reset.addEventListener('click', () => app.resetMeters());
  const head = h(
    'div',
    { class: 'meter-row meter-head' },
    h('span', { class: 'meter-label' }, reset),
    h('span', { class: 'ref-text', text: 'Reference' }),
    h('span', { class: 'proj-text', text: 'Project' }),
    h('span', { class: 'meter-diff', text: '\u0394 R\u2212P', title: 'Reference minus project' }),
  );
  const cells: { row: Row; ref: HTMLElement; proj: HTMLElement; refBar: HTMLElement; projBar: HTMLElement; diff: HTMLElement }[] = [];
  const makeRow = (row: Row) => {
    const mk = (cls: string) => {
      const text = h('span', { class: 'num' });
      const bar = h('span', { class: `bar ${cls}` });
      return { cell: h('span', { class: `meter-cell ${cls}` }, bar, text), text, bar };
    };
    const r = mk('ref');
    const p = mk('proj');
    const diff = h('span', { class: 'meter-diff num' });
    cells.push({ row, ref: r.text, proj: p.text, refBar: r.bar, projBar: p.bar, diff });
    return h('div', { class: 'meter-row' }, h('span', { class: 'meter-label', text: row.label, title: row.title ?? row.label }), r.cell, p.cell, diff);
  };
  const body = h('div', { class: 'meter-body' }, ...ROWS.map(makeRow));
  const bandBody = h('div', { class: 'meter-body' });
  const el = h('div', { class: 'meters', role: 'group', 'aria-label': 'Meters, reference and project' }, head, body, bandBody);
  let serial = -1;
  let bandRows = -1;
  return {
    el,
    frame() {
      const a = app.live.analysis;
      if (app.live.analysisSerial === serial) return;
      serial = app.live.analysisSerial;
      const count = a ? Math.min(a.ref.bandPeak.length, a.proj.bandPeak.length) : 0;
      if (count !== bandRows) {
        bandRows = count;
        cells.splice(ROWS.length);
        bandBody.replaceChildren(
          ...Array.from({ length: count }, (_, i) =>
            makeRow(dbRow(count === 1 ? 'Band peak' : `Band ${i + 1} peak`, (s) => s.bandPeak[i] ?? -100, -100)),
          ),
        );
      }
      for (const c of cells) {
        setText(c.ref, a ? c.row.value(a.ref) : '\u2013');
        setText(c.proj, a ? c.row.value(a.proj) : '\u2013');
        setText(c.diff, a && c.row.diff ? c.row.diff(a.ref, a.proj) : '');
        const rb = a && c.row.bar ? c.row.bar(a.ref) : 0;
        const pb = a && c.row.bar ? c.row.bar(a.proj) : 0;
        toggleClass(c.ref, 'over', !!a && !!c.row.over?.(a.ref));
        toggleClass(c.proj, 'over', !!a && !!c.row.over?.(a.proj));
        c.refBar.style.transform = `scaleX(${rb})`;
        c.projBar.style.transform = `scaleX(${pb})`;
      }
      toggleClass(el, 'ref-idle', !!a && !a.ref.active);
    },
  };
}

export function analysisView(app: App) {
  const spectrum = spectrumView(app);
  const bands = bandControls(app);
  const view = viewControls(app);
  const aids = aidControls(app);
  const stereo = stereoView(app);
  const meters = meterTable(app);
  const el = h(
    'div',
    { class: 'analysis' },
    bands.el,
    h('div', { class: 'analysis-main' }, view.el, spectrum.el, aids.el),
    h('div', { class: 'analysis-side' }, stereo.el, meters.el),
  );
  return {
    el,
    analyzerToggle: aids.analyzer,
    update() {
      bands.update();
      view.update();
      aids.update();
      stereo.el.hidden = !app.settings.display.scope;
    },
    frame() {
      spectrum.frame();
      if (app.settings.display.scope) stereo.frame();
      meters.frame();
    },
  };
}
