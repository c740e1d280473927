// The corrective chain on the project, in processing order: two resonance
// cuts, six bells, compressor, width with low mono, balance, trim.

import type { App } from '../app';
import { FIX_PARAMS, type ParamSpec } from '../bridge/fixTable';
import type { FixName } from '../bridge/types';
import { formatDb, formatHz } from '../format';
import { paramRange, stageCount } from '../state/settings';
import { h, setText, slider, toggleClass } from './dom';

const TITLES: Record<FixName, string> = {
  resoCut: 'Resonance cut',
  bellCut: 'Bell',
  comp: 'Compressor',
  width: 'Width',
  monoLow: 'Mono lows',
  balance: 'Balance',
  trim: 'Trim',
};
const ORDER: FixName[] = ['resoCut', 'bellCut', 'comp', 'width', 'monoLow', 'balance', 'trim'];

function formatParam(p: ParamSpec, v: number): string {
  if (p.unit === 'Hz') return formatHz(v);
  if (p.unit === 'dB') return formatDb(v, -Infinity);
  if (p.unit === ':1') return `${v.toFixed(1)}:1`;
  return v.toFixed(1);
}

/** Where the plug-in holds a stage, and whether it runs, from its pushed state. */
function nativeOn(app: App, fix: FixName, slot: number): { on: boolean; where: string } | null {
  const f = app.live.fix;
  if (!f) return null;
  switch (fix) {
    case 'resoCut': {
      const want = app.settings.fix.resoCut[slot].params.f;
      const i = f.resoCut.findIndex((s) => s.on && Math.abs(s.f - want) < 1.5);
      return { on: i >= 0, where: i >= 0 ? `slot ${i + 1}` : '' };
    }
    case 'bellCut':
      return { on: !!f.bellCut[slot]?.on, where: '' };
    default:
      return { on: f[fix].on, where: '' };
  }
}

function stageCard(app: App, fix: FixName, slot: number) {
  const count = stageCount(fix);
  const name = count > 1 ? `${TITLES[fix]} ${slot + 1}` : TITLES[fix];
  const toggle = h('button', { type: 'button', class: 'toggle stage-toggle', 'aria-pressed': 'false', text: name });
  toggle.addEventListener('click', () => app.setFixOn(fix, slot, !app.settings.fix[fix][slot].on));
  const led = h('span', { class: 'led', title: 'Running in the plug-in' });
  const where = h('span', { class: 'where muted' });
  const sliders = FIX_PARAMS[fix].map((p) => {
    const [min, max] = paramRange(fix, p.key, slot);
    const s = slider({
      label: p.label,
      min,
      max,
      step: p.step,
      log: p.log,
      format: (v) => formatParam(p, v),
      onInput: (v) => app.setFixParam(fix, slot, p.key, v),
    });
    return { key: p.key, s };
  });
  const extra: HTMLElement[] = [];
  let gr: HTMLElement | null = null;
  let grText: HTMLElement | null = null;
  if (fix === 'comp') {
    gr = h('span', { class: 'gr-fill' });
    grText = h('span', { class: 'num' });
    extra.push(h('div', { class: 'gr', title: 'Gain reduction' }, h('span', { class: 'label', text: 'GR' }), h('span', { class: 'gr-bar' }, gr), grText));
  }
  const el = h(
    'div',
    { class: `stage stage-${fix}` },
    h('div', { class: 'stage-head' }, toggle, where, led),
    ...sliders.map((x) => x.s.el),
    ...extra,
  );
  return {
    el,
    update() {
      const st = app.settings.fix[fix][slot];
      toggleClass(toggle, 'on', st.on);
      toggleClass(el, 'engaged', st.on);
      toggle.setAttribute('aria-pressed', String(st.on));
      for (const { key, s } of sliders) s.set(st.params[key]);
    },
    frame() {
      const n = nativeOn(app, fix, slot);
      toggleClass(led, 'lit', !!n?.on);
      setText(where, n?.where ?? '');
      if (gr && grText) {
        const db = app.live.fix?.comp.grDb ?? 0;
        gr.style.transform = `scaleX(${Math.min(1, db / 20)})`;
        setText(grText, `${db.toFixed(1)} dB`);
      }
    },
  };
}

export function fixView(app: App) {
  const cards = ORDER.flatMap((fix) => Array.from({ length: stageCount(fix) }, (_, slot) => stageCard(app, fix, slot)));
  const el = h(
    'div',
    { class: 'fix' },
    h('p', { class: 'muted hint', text: 'Corrections act on the project only, before it is measured.' }),
    h('div', { class: 'stages' }, ...cards.map((c) => c.el)),
  );
  return {
    el,
    update() {
      for (const c of cards) c.update();
    },
    frame() {
      for (const c of cards) c.frame();
    },
  };
}
