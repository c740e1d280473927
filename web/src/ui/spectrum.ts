// The two spectra overlaid on a log axis, 20 Hz – 20 kHz, with the band splits
// the user drags and the soloed span. Drawn every animation frame; the values
// glide towards each 60 ms update so the picture moves without steps.

import type { App } from '../app';
import { formatHz } from '../format';
import { bandEdges } from '../state/settings';
import { cssColor, labelFont } from './colors';
import { fitCanvas, h } from './dom';

export const BANDS = 256;
const TOP_DB = 0;
const BOTTOM_DB = -96;
const GRID_DB = 12;
const LEFT = 34;
const BOTTOM = 16;
const SPLIT_GRAB_PX = 6;
const RISE_S = 0.03;
const FALL_S = 0.15;

export const freqToUnit = (f: number) => Math.log(f / 20) / Math.log(1000);
export const unitToFreq = (u: number) => 20 * Math.pow(1000, u);

export function spectrumView(app: App) {
  const canvas = h('canvas', { class: 'spectrum', 'aria-hidden': 'true' });
  const note = h('div', { class: 'spectrum-note' });
  const el = h('div', { class: 'spectrum-box' }, canvas, note);

  const shown = { ref: new Float32Array(BANDS).fill(-180), proj: new Float32Array(BANDS).fill(-180) };
  let lastFrame = 0;
  let dragSplit: { index: number; bands: number[] } | null = null;
  let press: { x: number; shift: boolean } | null = null;

  const plot = () => {
    const r = canvas.getBoundingClientRect();
    return { x0: r.left + LEFT, w: Math.max(1, r.width - LEFT - 4) };
  };
  const bandsNow = () => (dragSplit ? dragSplit.bands : app.settings.bands);

  canvas.addEventListener('pointerdown', (e) => {
    const { x0, w } = plot();
    const x = e.clientX - x0;
    const bands = app.settings.bands;
    const near = bands.findIndex((f) => Math.abs(freqToUnit(f) * w - x) <= SPLIT_GRAB_PX);
    if (near >= 0) dragSplit = { index: near, bands: [...bands] };
    else press = { x, shift: e.shiftKey };
    canvas.setPointerCapture(e.pointerId);
  });
  canvas.addEventListener('pointermove', (e) => {
    const { x0, w } = plot();
    const x = e.clientX - x0;
    if (dragSplit) {
      const b = dragSplit.bands;
      const lo = dragSplit.index > 0 ? b[dragSplit.index - 1] * 1.06 : 25;
      const hi = dragSplit.index < b.length - 1 ? b[dragSplit.index + 1] / 1.06 : 19000;
      b[dragSplit.index] = Math.round(Math.min(hi, Math.max(lo, unitToFreq(x / w))));
    } else {
      const over = app.settings.bands.some((f) => Math.abs(freqToUnit(f) * w - x) <= SPLIT_GRAB_PX);
      canvas.style.cursor = over ? 'ew-resize' : 'pointer';
    }
  });
  canvas.addEventListener('pointerup', (e) => {
    const { x0, w } = plot();
    if (dragSplit) {
      const b = dragSplit.bands;
      dragSplit = null;
      app.setBands(b);
    } else if (press && Math.abs(e.clientX - x0 - press.x) < 5) {
      const f = unitToFreq(Math.max(0, Math.min(1, press.x / w)));
      const edges = bandEdges(app.settings.bands);
      let i = 0;
      while (i < edges.length - 2 && f >= edges[i + 1]) i++;
      app.soloBand(i, press.shift);
    }
    press = null;
  });
  canvas.addEventListener('dblclick', (e) => {
    const { x0, w } = plot();
    const x = e.clientX - x0;
    const bands = app.settings.bands;
    const near = bands.findIndex((f) => Math.abs(freqToUnit(f) * w - x) <= SPLIT_GRAB_PX);
    if (near >= 0) app.setBands(bands.filter((_, i) => i !== near));
  });

  function glide(dt: number) {
    const a = app.live.analysis;
    const rise = 1 - Math.exp(-dt / RISE_S);
    const fall = 1 - Math.exp(-dt / FALL_S);
    for (const key of ['ref', 'proj'] as const) {
      const target = a?.[key].spectrum;
      const out = shown[key];
      for (let i = 0; i < BANDS; i++) {
        const t = target && i < target.length ? target[i] : -180;
        const d = t - out[i];
        out[i] += d * (d > 0 ? rise : fall);
      }
    }
  }

  function drawCurve(ctx: CanvasRenderingContext2D, values: Float32Array, w: number, ht: number, color: string, fillAlpha: number) {
    const y = (db: number) => ((TOP_DB - Math.max(BOTTOM_DB - 6, Math.min(TOP_DB, db))) / (TOP_DB - BOTTOM_DB)) * ht;
    ctx.beginPath();
    for (let i = 0; i < BANDS; i++) {
      const x = LEFT + (i / (BANDS - 1)) * w;
      if (i === 0) ctx.moveTo(x, y(values[i]));
      else ctx.lineTo(x, y(values[i]));
    }
    ctx.strokeStyle = color;
    ctx.lineWidth = 1.5;
    ctx.stroke();
    ctx.lineTo(LEFT + w, ht);
    ctx.lineTo(LEFT, ht);
    ctx.closePath();
    ctx.globalAlpha = fillAlpha;
    ctx.fillStyle = color;
    ctx.fill();
    ctx.globalAlpha = 1;
  }

  return {
    el,
    frame(now: number) {
      const dt = lastFrame ? Math.min(0.1, (now - lastFrame) / 1000) : 0.016;
      lastFrame = now;
      glide(dt);
      const fit = fitCanvas(canvas);
      if (!fit) return;
      const { ctx, w: cw, h: chh } = fit;
      const w = cw - LEFT - 4;
      const ht = chh - BOTTOM;
      ctx.clearRect(0, 0, cw, chh);
      ctx.fillStyle = cssColor('--plot');
      ctx.fillRect(LEFT, 0, w, ht);

      // Soloed span.
      const bands = bandsNow();
      const edges = bandEdges(bands);
      const solo = app.settings.solo.filter((i) => i < edges.length - 1);
      if (solo.length) {
        const lo = freqToUnit(edges[Math.min(...solo)]) * w;
        const hi = freqToUnit(edges[Math.max(...solo) + 1]) * w;
        ctx.fillStyle = cssColor('--solo');
        ctx.fillRect(LEFT + lo, 0, hi - lo, ht);
      }

      // Grid: dB lines and decades.
      ctx.font = labelFont();
      ctx.textBaseline = 'middle';
      ctx.fillStyle = cssColor('--muted');
      ctx.strokeStyle = cssColor('--grid');
      ctx.lineWidth = 1;
      for (let db = TOP_DB; db >= BOTTOM_DB; db -= GRID_DB) {
        const y = Math.round(((TOP_DB - db) / (TOP_DB - BOTTOM_DB)) * ht) + 0.5;
        ctx.beginPath();
        ctx.moveTo(LEFT, y);
        ctx.lineTo(LEFT + w, y);
        ctx.stroke();
        ctx.textAlign = 'right';
        ctx.fillText(String(db), LEFT - 4, Math.min(ht - 5, Math.max(5, y)));
      }
      ctx.textAlign = 'center';
      ctx.textBaseline = 'alphabetic';
      for (const f of [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000]) {
        const x = Math.round(LEFT + freqToUnit(f) * w) + 0.5;
        ctx.beginPath();
        ctx.moveTo(x, 0);
        ctx.lineTo(x, ht);
        ctx.stroke();
        const label = f >= 1000 ? `${f / 1000}k` : String(f);
        ctx.fillText(label, Math.min(LEFT + w - 8, Math.max(LEFT + 8, x)), chh - 3);
      }

      if (app.live.analysis) {
        drawCurve(ctx, shown.proj, w, ht, cssColor('--proj'), 0.16);
        drawCurve(ctx, shown.ref, w, ht, cssColor('--ref'), 0.12);
      }

      // Band splits, with their frequency.
      ctx.textBaseline = 'top';
      bands.forEach((f, i) => {
        const x = Math.round(LEFT + freqToUnit(f) * w) + 0.5;
        ctx.strokeStyle = cssColor(dragSplit?.index === i ? '--text' : '--split');
        ctx.lineWidth = 2;
        ctx.beginPath();
        ctx.moveTo(x, 0);
        ctx.lineTo(x, ht);
        ctx.stroke();
        ctx.fillStyle = cssColor('--text');
        ctx.textAlign = x > LEFT + w - 40 ? 'right' : 'left';
        ctx.fillText(formatHz(f), x + (ctx.textAlign === 'right' ? -4 : 4), 4);
      });

      let text = '';
      if (!app.native) text = app.pluginPage ? 'Waiting for the plug-in\u2026' : 'The analysis needs the plug-in: open Calyra in your DAW.';
      else if (!app.settings.analyzer) text = 'Analyzer off';
      else if (!app.live.analysis) text = 'Waiting for the first measurement\u2026';
      if (note.textContent !== text) note.textContent = text;
      note.hidden = text === '';
    },
  };
}
