// The stereo picture of both sources: a vectorscope each (mid up, side across,
// so a mono signal stands as a vertical line and left- or right-only sound
// leans along the 45° diagonals), and the correlation of both over the last
// 10 s. Drawn when a measurement arrives or the box changes size.

import type { App } from '../app';
import type { SourceAnalysis } from '../bridge/types';
import { CORR_HISTORY_MS } from '../corrHistory';
import { formatCorrelation } from '../format';
import { cssColor, labelFont } from './colors';
import { boxSize, fitCanvas, h } from './dom';

const GAP = 8;
const POINT = 1.6;
/** Ticks further apart than this leave a gap in the history. */
const HISTORY_GAP_MS = 400;

export function stereoView(app: App) {
  const scope = h('canvas', { class: 'scope', role: 'img', 'aria-label': 'Vectorscope of the reference and the project' });
  const history = h('canvas', { class: 'corr-history', role: 'img', 'aria-label': 'Correlation of both over the last 10 seconds' });
  const el = h('div', { class: 'stereo' }, scope, history);
  // The previous tick's points stay, fainter, so a sparse picture reads as a shape.
  const previous: Record<'ref' | 'proj', number[] | undefined> = { ref: undefined, proj: undefined };
  let drawnKey = '';

  function drawScope() {
    const fit = fitCanvas(scope);
    if (!fit) return;
    const { ctx, w, h: ht } = fit;
    ctx.clearRect(0, 0, w, ht);
    const size = Math.floor(Math.max(10, Math.min(ht, (w - GAP) / 2)));
    const top = Math.floor((ht - size) / 2);
    const left = Math.floor((w - (2 * size + GAP)) / 2);
    const a = app.live.analysis;
    const font = labelFont();
    (['ref', 'proj'] as const).forEach((key, n) => {
      const x0 = left + n * (size + GAP);
      const src = a?.[key];
      drawOne(ctx, x0, top, size, key, src, previous[key], font);
    });
  }

  function drawOne(
    ctx: CanvasRenderingContext2D,
    x0: number,
    y0: number,
    size: number,
    key: 'ref' | 'proj',
    src: SourceAnalysis | undefined,
    before: number[] | undefined,
    font: string,
  ) {
    const cx = x0 + size / 2;
    const cy = y0 + size / 2;
    const r = size / 2 - 4;
    ctx.fillStyle = cssColor('--plot');
    ctx.fillRect(x0, y0, size, size);
    // Mid and side axes, and the diagonals where left-only and right-only sound lies.
    ctx.strokeStyle = cssColor('--grid');
    ctx.lineWidth = 1;
    ctx.beginPath();
    ctx.moveTo(Math.round(cx) + 0.5, y0);
    ctx.lineTo(Math.round(cx) + 0.5, y0 + size);
    ctx.moveTo(x0, Math.round(cy) + 0.5);
    ctx.lineTo(x0 + size, Math.round(cy) + 0.5);
    ctx.moveTo(cx - r * 0.7, cy - r * 0.7);
    ctx.lineTo(cx + r * 0.7, cy + r * 0.7);
    ctx.moveTo(cx + r * 0.7, cy - r * 0.7);
    ctx.lineTo(cx - r * 0.7, cy + r * 0.7);
    ctx.stroke();
    ctx.font = font;
    ctx.fillStyle = cssColor('--muted');
    ctx.textBaseline = 'top';
    ctx.textAlign = 'left';
    ctx.fillText('L', x0 + 4, y0 + 3);
    ctx.textAlign = 'right';
    ctx.fillText('R', x0 + size - 4, y0 + 3);
    ctx.textAlign = 'center';
    ctx.fillText('M', cx + 8, y0 + 3);

    const color = cssColor(key === 'ref' ? '--ref' : '--proj');
    const points = src?.scope;
    if (points && points.length >= 2) {
      if (before) plot(ctx, before, cx, cy, r, color, 0.25);
      plot(ctx, points, cx, cy, r, color, 0.8);
    } else {
      ctx.fillStyle = cssColor('--muted');
      ctx.textBaseline = 'middle';
      ctx.fillText(src ? 'no scope data' : '\u2013', cx, cy + size / 5);
    }
    ctx.textBaseline = 'bottom';
    ctx.textAlign = 'left';
    ctx.fillStyle = color;
    ctx.fillText(key === 'ref' ? 'Ref' : 'Proj', x0 + 4, y0 + size - 2);
    if (src) {
      ctx.textAlign = 'right';
      ctx.fillText(formatCorrelation(src.corr), x0 + size - 4, y0 + size - 2);
    }
  }

  /** Points as [mid, side] pairs: side across (the left channel's side of the
   *  picture on the left), mid up; full scale reaches the box's edge. */
  function plot(ctx: CanvasRenderingContext2D, pts: number[], cx: number, cy: number, r: number, color: string, alpha: number) {
    ctx.beginPath();
    for (let i = 0; i + 1 < pts.length; i += 2) {
      const mid = Math.max(-1.05, Math.min(1.05, pts[i]));
      const side = Math.max(-1.05, Math.min(1.05, pts[i + 1]));
      ctx.rect(cx - side * r - POINT / 2, cy - mid * r - POINT / 2, POINT, POINT);
    }
    ctx.globalAlpha = alpha;
    ctx.fillStyle = color;
    ctx.fill();
    ctx.globalAlpha = 1;
  }

  function drawHistory() {
    const fit = fitCanvas(history);
    if (!fit) return;
    const { ctx, w, h: ht } = fit;
    ctx.clearRect(0, 0, w, ht);
    const font = labelFont();
    ctx.font = font;
    const left = Math.ceil(ctx.measureText('\u22121').width) + 6;
    const pw = w - left - 2;
    const top = 2;
    const ph = ht - 4;
    ctx.fillStyle = cssColor('--plot');
    ctx.fillRect(left, top, pw, ph);
    const y = (c: number) => top + ((1 - Math.max(-1, Math.min(1, c))) / 2) * ph;
    ctx.strokeStyle = cssColor('--grid');
    ctx.lineWidth = 1;
    ctx.beginPath();
    for (const c of [0.5, -0.5]) {
      ctx.moveTo(left, Math.round(y(c)) + 0.5);
      ctx.lineTo(left + pw, Math.round(y(c)) + 0.5);
    }
    ctx.stroke();
    ctx.strokeStyle = cssColor('--muted');
    ctx.globalAlpha = 0.6;
    ctx.beginPath();
    ctx.moveTo(left, Math.round(y(0)) + 0.5);
    ctx.lineTo(left + pw, Math.round(y(0)) + 0.5);
    ctx.stroke();
    ctx.globalAlpha = 1;
    ctx.fillStyle = cssColor('--muted');
    ctx.textAlign = 'right';
    ctx.textBaseline = 'middle';
    ctx.fillText('+1', left - 3, Math.max(6, y(1)));
    ctx.fillText('0', left - 3, y(0));
    ctx.fillText('\u22121', left - 3, Math.min(ht - 6, y(-1)));
    ctx.textAlign = 'left';
    ctx.textBaseline = 'top';
    ctx.fillText(`Correlation, last ${CORR_HISTORY_MS / 1000} s`, left + 4, top + 1);

    const hist = app.live.corrHistory;
    const n = hist.times.length;
    if (n === 0) return;
    const latest = hist.times[n - 1];
    const x = (t: number) => left + pw - ((latest - t) / CORR_HISTORY_MS) * pw;
    for (const [values, name] of [
      [hist.proj, '--proj'],
      [hist.ref, '--ref'],
    ] as const) {
      ctx.beginPath();
      for (let i = 0; i < n; i++) {
        const t = hist.times[i];
        if (latest - t > CORR_HISTORY_MS) continue;
        const gap = i === 0 || t - hist.times[i - 1] > HISTORY_GAP_MS;
        if (gap) ctx.moveTo(x(t), y(values[i]));
        else ctx.lineTo(x(t), y(values[i]));
      }
      ctx.strokeStyle = cssColor(name);
      ctx.lineWidth = 1.5;
      ctx.stroke();
    }
  }

  return {
    el,
    frame() {
      const serial = app.live.analysisSerial;
      const a = boxSize(scope);
      const b = boxSize(history);
      const key = `${serial}|${a.w}x${a.h}|${b.w}x${b.h}|${window.devicePixelRatio}`;
      if (key === drawnKey) return;
      drawnKey = key;
      drawScope();
      drawHistory();
      // Kept for the next tick's picture.
      const an = app.live.analysis;
      previous.ref = an?.ref.scope;
      previous.proj = an?.proj.scope;
    },
  };
}
