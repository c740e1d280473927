// The two spectra overlaid on a log axis, 20 Hz – 20 kHz, with the band splits
// the user drags and the soloed span, and under them reference minus project.
// The curves are worked out once per measurement (source, smoothing, slope
// compensation, peak hold); the drawn values rise quickly and fall slowly
// towards them, one step per measurement. The canvas is drawn only when
// something on it changed: once per tick, and as the pointer moves.

import type { App } from '../app';
import { formatHz } from '../format';
import { bandEdges } from '../state/settings';
import { cssColor, labelFont } from './colors';
import {
  BANDS,
  NOTHING_DB,
  type CurveKind,
  bandAt,
  compensate,
  hasData,
  holdPeaks,
  pickCurve,
  readoutAt,
  slopeOffsets,
  smooth,
} from './curves';
import { boxSize, fitCanvas, h, setHidden, setText, toggleClass } from './dom';

export { BANDS };
const SPAN_DB = 96;
const DIFF_DB = 12; // the difference pane shows ±12 dB
const LEFT = 34;
const RIGHT = 4;
/** Where the plot sits in the canvas: the frequency axis runs between these insets. */
export const PLOT_INSET = { left: LEFT, right: RIGHT } as const;
const BOTTOM = 16;
const PANE_GAP = 6;
const SPLIT_GRAB_PX = 6;
/** How far the drawn values go towards a new measurement in one 60 ms tick:
 *  rising with a 30 ms time constant, falling with 150 ms. */
const RISE = 1 - Math.exp(-60 / 30);
const FALL = 1 - Math.exp(-60 / 150);
/** Drawn values closer than this to their target take it. */
const SETTLED_DB = 0.02;

export const freqToUnit = (f: number) => Math.log(f / 20) / Math.log(1000);
export const unitToFreq = (u: number) => 20 * Math.pow(1000, u);

const DECADE_LABELS = [100, 1000, 10000, 20, 20000];
const OTHER_LABELS = [200, 2000, 50, 500, 5000];
const MINOR_LINES = [30, 40, 60, 70, 80, 90, 300, 400, 600, 700, 800, 900, 3000, 4000, 6000, 7000, 8000, 9000];
const hzLabel = (f: number) => (f >= 1000 ? `${f / 1000}k` : String(f));

type Source = 'ref' | 'proj';
const SOURCES: readonly Source[] = ['ref', 'proj'];

export function spectrumView(app: App) {
  const canvas = h('canvas', { class: 'spectrum', 'aria-hidden': 'true' });
  const note = h('div', { class: 'spectrum-note' });
  // How much audio each long-term average holds, over the plot's corner.
  const avgRef = h('span', { class: 'ref-text' });
  const avgProj = h('span', { class: 'proj-text' });
  const averaged = h('div', { class: 'averaged num', title: 'Seconds of audio in the average: reference, project' }, avgRef, avgProj);
  const box = h('div', { class: 'spectrum-box' }, canvas, note, averaged);

  // The read-out line: a legend while the pointer is elsewhere, the levels at
  // the pointer while it is over the plot. Fixed slots, so nothing shifts.
  const roHz = h('span', { class: 'ro-hz num' });
  const roRef = h('span', { class: 'ro-ref num' });
  const roProj = h('span', { class: 'ro-proj num' });
  const roDelta = h('span', { class: 'ro-delta num' });
  const names = [
    h('span', { class: 'swatch ref', title: 'Reference' }),
    h('span', { class: 'swatch proj', title: 'Project' }),
    h('span', { class: 'swatch diff', title: 'Reference minus project' }),
  ];
  const readout = h(
    'div',
    { class: 'spectrum-readout', role: 'status', 'aria-label': 'Levels at the pointer' },
    roHz,
    names[0],
    roRef,
    names[1],
    roProj,
    names[2],
    roDelta,
  );
  const el = h('div', { class: 'spectrum-view' }, readout, box);

  // Targets of this measurement (what the read-out reads), the drawn values
  // gliding towards them, and the held peaks.
  const target = { ref: new Float32Array(BANDS).fill(NOTHING_DB), proj: new Float32Array(BANDS).fill(NOTHING_DB) };
  const shown = { ref: new Float32Array(BANDS).fill(NOTHING_DB), proj: new Float32Array(BANDS).fill(NOTHING_DB) };
  const peaks = { ref: new Float32Array(BANDS).fill(NOTHING_DB), proj: new Float32Array(BANDS).fill(NOTHING_DB) };
  const smoothed = new Float32Array(BANDS);
  let offsets = slopeOffsets(0);
  let offsetsFor = 0;
  let haveCurves = false;
  let kinds = '';
  let curveNote = '';
  let targetKey = '';
  let peakKey = '';
  let peakSerial = -1;
  let lastSerial = -1;
  let glidFor = -1;
  let settingsKey = '';
  let drawnKey = '';
  const grid = document.createElement('canvas');
  let gridDrawn = '';
  let hover: number | null = null; // band under the pointer
  let dragSplit: { index: number; bands: number[] } | null = null;
  let press: { x: number; shift: boolean } | null = null;

  const plot = () => {
    const r = canvas.getBoundingClientRect();
    return { x0: r.left + LEFT, w: Math.max(1, r.width - LEFT - RIGHT) };
  };
  const bandsNow = () => (dragSplit ? dragSplit.bands : app.settings.bands);
  const nearSplit = (x: number, w: number) => app.settings.bands.findIndex((f) => Math.abs(freqToUnit(f) * w - x) <= SPLIT_GRAB_PX);

  canvas.addEventListener('pointerdown', (e) => {
    const { x0, w } = plot();
    const x = e.clientX - x0;
    const near = nearSplit(x, w);
    if (near >= 0) dragSplit = { index: near, bands: [...app.settings.bands] };
    else press = { x, shift: e.shiftKey };
    canvas.setPointerCapture(e.pointerId);
  });
  canvas.addEventListener('pointermove', (e) => {
    const { x0, w } = plot();
    const x = e.clientX - x0;
    hover = x >= -2 && x <= w + 2 ? bandAt(x / w) : null;
    if (dragSplit) {
      const b = dragSplit.bands;
      const lo = dragSplit.index > 0 ? b[dragSplit.index - 1] * 1.06 : 25;
      const hi = dragSplit.index < b.length - 1 ? b[dragSplit.index + 1] / 1.06 : 19000;
      b[dragSplit.index] = Math.round(Math.min(hi, Math.max(lo, unitToFreq(x / w))));
    } else {
      canvas.style.cursor = nearSplit(x, w) >= 0 ? 'ew-resize' : 'pointer';
    }
  });
  canvas.addEventListener('pointerleave', () => {
    if (!dragSplit) hover = null;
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
    const near = nearSplit(e.clientX - x0, w);
    const bands = app.settings.bands;
    if (near >= 0) app.setBands(bands.filter((_, i) => i !== near));
  });

  /** Works the targets out again when a measurement arrived or a display
   *  choice changed; holds peaks once per measurement. */
  function update() {
    const a = app.live.analysis;
    const d = app.settings.display;
    const serial = app.live.analysisSerial;
    const key = `${serial}|${d.curve}|${d.smoothing}|${d.slope}`;
    if (key === targetKey && peakSerial === app.live.peakReset) return;
    targetKey = key;
    if (offsetsFor !== d.slope) {
      offsets = slopeOffsets(d.slope);
      offsetsFor = d.slope;
    }
    const used: CurveKind[] = [];
    curveNote = '';
    haveCurves = false;
    for (const s of SOURCES) {
      let pick = a ? pickCurve(a[s], d.curve) : null;
      if (a && !pick) {
        curveNote = 'This plug-in sends no long-term average: the momentary spectrum is shown.';
        pick = pickCurve(a[s], 'momentary');
      }
      if (pick) {
        used.push(pick.kind);
        smooth(pick.values, d.smoothing, smoothed);
        compensate(smoothed, offsets, target[s]);
        haveCurves = true;
      } else {
        target[s].fill(NOTHING_DB);
      }
    }
    kinds = used.join(',');
    if (a && d.curve === 'average' && kinds.includes('ltas') && !target.ref.some(hasData) && !target.proj.some(hasData)) {
      curveNote = 'Averaging\u2026';
    }
    // Peaks held under other choices would not compare: start again.
    const pk = `${d.curve}|${d.smoothing}|${d.slope}|${kinds}`;
    if (pk !== peakKey || peakSerial !== app.live.peakReset) {
      peakKey = pk;
      peakSerial = app.live.peakReset;
      peaks.ref.fill(NOTHING_DB);
      peaks.proj.fill(NOTHING_DB);
      lastSerial = -1;
    }
    if (serial !== lastSerial && a && d.peakHold) {
      lastSerial = serial;
      holdPeaks(peaks.ref, target.ref);
      holdPeaks(peaks.proj, target.proj);
    }
    // A new measurement moves the drawn curves one step; a changed choice
    // (source, smoothing, slope) shows its curves at once.
    const choices = `${d.curve}|${d.smoothing}|${d.slope}|${kinds}`;
    if (choices !== settingsKey) {
      settingsKey = choices;
      shown.ref.set(target.ref);
      shown.proj.set(target.proj);
    } else if (serial !== glidFor) {
      glide();
    }
    glidFor = serial;
  }

  function glide() {
    for (const s of SOURCES) {
      const t = target[s];
      const out = shown[s];
      for (let i = 0; i < BANDS; i++) {
        const d = t[i] - out[i];
        out[i] = Math.abs(d) < SETTLED_DB ? t[i] : out[i] + d * (d > 0 ? RISE : FALL);
      }
    }
  }

  function showReadout() {
    // Full names as a legend; short ones beside the numbers.
    const [r, p, d] = hover === null ? ['Reference', 'Project', '\u0394 R\u2212P'] : ['Ref', 'Proj', '\u0394'];
    setText(names[0], r);
    setText(names[1], p);
    setText(names[2], d);
    if (hover === null) {
      setText(roHz, 'Point at the spectrum');
      setText(roRef, '');
      setText(roProj, '');
      setText(roDelta, '');
    } else {
      const r = readoutAt(hover, target.ref, target.proj);
      setText(roHz, r.hz);
      setText(roRef, haveCurves ? r.ref : '\u2013');
      setText(roProj, haveCurves ? r.proj : '\u2013');
      setText(roDelta, haveCurves ? r.delta : '\u2013');
    }
    toggleClass(readout, 'hovering', hover !== null);
  }

  function draw(cw: number, chh: number, ctx: CanvasRenderingContext2D) {
    const d = app.settings.display;
    const w = cw - LEFT - RIGHT;
    const ht = chh - BOTTOM;
    // The difference pane takes about a quarter of the height, the spectra the rest.
    const diffH = Math.round(Math.max(34, Math.min(150, ht * 0.26)));
    const specH = Math.max(20, ht - diffH - PANE_GAP);
    const diffTop = specH + PANE_GAP;
    const topDb = d.slope > 0 ? 12 : 0; // compensation lifts the highs
    const xOf = (i: number) => LEFT + (i / (BANDS - 1)) * w;
    const yOf = (db: number) => ((topDb - Math.max(topDb - SPAN_DB - 6, Math.min(topDb + 2, db))) / SPAN_DB) * specH;
    const diffMid = diffTop + diffH / 2;
    const yDiff = (db: number) => diffMid - (Math.max(-DIFF_DB - 1, Math.min(DIFF_DB + 1, db)) / DIFF_DB) * (diffH / 2 - 2);
    const font = labelFont();

    const bands = bandsNow();
    const edges = bandEdges(bands);
    const solo = app.settings.solo.filter((i) => i < edges.length - 1);

    // Everything under the curves (panes, solo span, grid, labels) changes
    // rarely: it is painted into a layer of its own and copied in.
    const gridKey = [canvas.width, canvas.height, cw, chh, topDb, font, d.smoothing, d.slope, edges.join(), solo.join()].join('|');
    if (gridKey !== gridDrawn) {
      gridDrawn = gridKey;
      if (grid.width !== canvas.width || grid.height !== canvas.height) {
        grid.width = canvas.width;
        grid.height = canvas.height;
      }
      const g = grid.getContext('2d');
      if (g) {
        g.setTransform(canvas.width / cw, 0, 0, canvas.height / chh, 0, 0);
        g.clearRect(0, 0, cw, chh);
        paintGrid(g);
      }
    }
    ctx.clearRect(0, 0, cw, chh);
    ctx.drawImage(grid, 0, 0, cw, chh);

    function paintGrid(ctx: CanvasRenderingContext2D) {
      ctx.fillStyle = cssColor('--plot');
      ctx.fillRect(LEFT, 0, w, specH);
      ctx.fillRect(LEFT, diffTop, w, diffH);

      // Soloed span, over both panes.
      if (solo.length) {
        const lo = freqToUnit(edges[Math.min(...solo)]) * w;
        const hi = freqToUnit(edges[Math.max(...solo) + 1]) * w;
        ctx.fillStyle = cssColor('--solo');
        ctx.fillRect(LEFT + lo, 0, hi - lo, specH);
        ctx.fillRect(LEFT + lo, diffTop, hi - lo, diffH);
      }

      // Frequency grid through both panes: light lines between the labelled ones.
      ctx.lineWidth = 1;
      ctx.strokeStyle = cssColor('--grid-minor');
      ctx.beginPath();
      for (const f of MINOR_LINES) {
        const x = Math.round(LEFT + freqToUnit(f) * w) + 0.5;
        ctx.moveTo(x, 0);
        ctx.lineTo(x, specH);
        ctx.moveTo(x, diffTop);
        ctx.lineTo(x, diffTop + diffH);
      }
      ctx.stroke();
      ctx.strokeStyle = cssColor('--grid');
      ctx.beginPath();
      for (const f of [...DECADE_LABELS, ...OTHER_LABELS]) {
        const x = Math.round(LEFT + freqToUnit(f) * w) + 0.5;
        ctx.moveTo(x, 0);
        ctx.lineTo(x, specH);
        ctx.moveTo(x, diffTop);
        ctx.lineTo(x, diffTop + diffH);
      }
      ctx.stroke();
      // Frequency labels: decades first, the others where they fit.
      ctx.font = font;
      ctx.fillStyle = cssColor('--muted');
      ctx.textAlign = 'center';
      ctx.textBaseline = 'alphabetic';
      const taken: [number, number][] = [];
      for (const f of [...DECADE_LABELS, ...OTHER_LABELS]) {
        const label = hzLabel(f);
        const half = ctx.measureText(label).width / 2;
        const x = Math.min(LEFT + w - half, Math.max(LEFT + half, LEFT + freqToUnit(f) * w));
        if (taken.some(([a, b]) => x + half + 6 > a && x - half - 6 < b)) continue;
        taken.push([x - half, x + half]);
        ctx.fillText(label, x, chh - 3);
      }

      // Level grid: as many lines as the height reads comfortably.
      const pxPerDb = specH / SPAN_DB;
      const step = [6, 12, 24, 48].find((s) => s * pxPerDb >= 24) ?? 48;
      ctx.textAlign = 'right';
      ctx.textBaseline = 'middle';
      ctx.beginPath();
      for (let db = topDb; db >= topDb - SPAN_DB; db -= step) {
        const y = Math.round(yOf(db)) + 0.5;
        ctx.moveTo(LEFT, y);
        ctx.lineTo(LEFT + w, y);
        ctx.fillText(db > 0 ? `+${db}` : String(db).replace('-', '\u2212'), LEFT - 4, Math.min(specH - 5, Math.max(5, y)));
      }
      ctx.stroke();
      // The difference pane's scale: 0 and ±12 dB, ±6 when there is room.
      const diffSteps = diffH >= 70 ? [DIFF_DB, DIFF_DB / 2, 0, -DIFF_DB / 2, -DIFF_DB] : [DIFF_DB, 0, -DIFF_DB];
      ctx.beginPath();
      for (const db of diffSteps) {
        const y = Math.round(yDiff(db)) + 0.5;
        if (db !== 0) {
          ctx.moveTo(LEFT, y);
          ctx.lineTo(LEFT + w, y);
        }
        ctx.fillText(db > 0 ? `+${db}` : db < 0 ? `\u2212${-db}` : '0', LEFT - 4, y);
      }
      ctx.stroke();
      ctx.strokeStyle = cssColor('--muted');
      ctx.globalAlpha = 0.6;
      ctx.beginPath();
      ctx.moveTo(LEFT, Math.round(diffMid) + 0.5);
      ctx.lineTo(LEFT + w, Math.round(diffMid) + 0.5);
      ctx.stroke();
      ctx.globalAlpha = 1;
      ctx.textAlign = 'left';
      ctx.textBaseline = 'top';
      ctx.fillStyle = cssColor('--muted');
      const paneName = d.smoothing ? `\u0394 R\u2212P, 1/${d.smoothing} oct` : '\u0394 R\u2212P';
      ctx.fillText(paneName, LEFT + 4, diffTop + 3);
      if (d.slope > 0) {
        ctx.textAlign = 'right';
        ctx.fillText(`+${d.slope} dB/oct about 1 kHz`, LEFT + w - 4, specH - 14);
      }
    }

    if (haveCurves) {
      drawCurve(ctx, shown.proj, xOf, yOf, specH, cssColor('--proj'), 0.16);
      drawCurve(ctx, shown.ref, xOf, yOf, specH, cssColor('--ref'), 0.12);
      if (d.peakHold) {
        for (const s of SOURCES) drawLine(ctx, peaks[s], xOf, yOf, cssColor(s === 'ref' ? '--ref' : '--proj'), 1, 0.7);
      }
      drawDifference(ctx, xOf, yDiff, diffMid, diffTop, diffH);
    }

    // Band splits, with their frequency.
    ctx.textBaseline = 'top';
    bands.forEach((f, i) => {
      const x = Math.round(LEFT + freqToUnit(f) * w) + 0.5;
      ctx.strokeStyle = cssColor(dragSplit?.index === i ? '--text' : '--split');
      ctx.lineWidth = 2;
      ctx.beginPath();
      ctx.moveTo(x, 0);
      ctx.lineTo(x, specH);
      ctx.moveTo(x, diffTop);
      ctx.lineTo(x, diffTop + diffH);
      ctx.stroke();
      ctx.fillStyle = cssColor('--text');
      ctx.textAlign = x > LEFT + w - 40 ? 'right' : 'left';
      ctx.fillText(formatHz(f), x + (ctx.textAlign === 'right' ? -4 : 4), 4);
    });

    // The pointer's band: a line through both panes, a dot on each curve.
    if (hover !== null) {
      const x = Math.round(xOf(hover)) + 0.5;
      ctx.strokeStyle = cssColor('--text');
      ctx.globalAlpha = 0.5;
      ctx.lineWidth = 1;
      ctx.beginPath();
      ctx.moveTo(x, 0);
      ctx.lineTo(x, specH);
      ctx.moveTo(x, diffTop);
      ctx.lineTo(x, diffTop + diffH);
      ctx.stroke();
      ctx.globalAlpha = 1;
      if (haveCurves) {
        for (const s of SOURCES) {
          if (!hasData(target[s][hover])) continue;
          ctx.fillStyle = cssColor(s === 'ref' ? '--ref' : '--proj');
          ctx.beginPath();
          ctx.arc(x, yOf(shown[s][hover]), 3, 0, Math.PI * 2);
          ctx.fill();
        }
      }
    }
  }

  function drawLine(
    ctx: CanvasRenderingContext2D,
    values: Float32Array,
    xOf: (i: number) => number,
    yOf: (db: number) => number,
    color: string,
    width: number,
    alpha: number,
  ) {
    ctx.beginPath();
    let pen = false;
    for (let i = 0; i < BANDS; i++) {
      if (!hasData(values[i])) {
        pen = false;
        continue;
      }
      if (pen) ctx.lineTo(xOf(i), yOf(values[i]));
      else ctx.moveTo(xOf(i), yOf(values[i]));
      pen = true;
    }
    ctx.strokeStyle = color;
    ctx.lineWidth = width;
    ctx.globalAlpha = alpha;
    ctx.stroke();
    ctx.globalAlpha = 1;
  }

  function drawCurve(
    ctx: CanvasRenderingContext2D,
    values: Float32Array,
    xOf: (i: number) => number,
    yOf: (db: number) => number,
    ht: number,
    color: string,
    fillAlpha: number,
  ) {
    ctx.beginPath();
    for (let i = 0; i < BANDS; i++) {
      if (i === 0) ctx.moveTo(xOf(i), yOf(values[i]));
      else ctx.lineTo(xOf(i), yOf(values[i]));
    }
    ctx.strokeStyle = color;
    ctx.lineWidth = 1.5;
    ctx.stroke();
    ctx.lineTo(xOf(BANDS - 1), ht);
    ctx.lineTo(xOf(0), ht);
    ctx.closePath();
    ctx.globalAlpha = fillAlpha;
    ctx.fillStyle = color;
    ctx.fill();
    ctx.globalAlpha = 1;
  }

  /** Reference minus project from the drawn values, filled towards 0 dB: gold
   *  where the reference has more, cyan where the project has. */
  function drawDifference(
    ctx: CanvasRenderingContext2D,
    xOf: (i: number) => number,
    yDiff: (db: number) => number,
    mid: number,
    top: number,
    ht: number,
  ) {
    const path = new Path2D();
    const area = new Path2D();
    let start = -1;
    const closeRun = (end: number) => {
      if (start < 0) return;
      area.lineTo(xOf(end), mid);
      area.lineTo(xOf(start), mid);
      area.closePath();
      start = -1;
    };
    for (let i = 0; i < BANDS; i++) {
      if (!hasData(target.ref[i]) || !hasData(target.proj[i])) {
        closeRun(i - 1);
        continue;
      }
      const x = xOf(i);
      const y = yDiff(shown.ref[i] - shown.proj[i]);
      if (start < 0) {
        start = i;
        path.moveTo(x, y);
        area.moveTo(x, mid);
        area.lineTo(x, y);
      } else {
        path.lineTo(x, y);
        area.lineTo(x, y);
      }
    }
    closeRun(BANDS - 1);
    for (const [color, y0, y1] of [
      [cssColor('--ref'), top, mid],
      [cssColor('--proj'), mid, top + ht],
    ] as const) {
      ctx.save();
      ctx.beginPath();
      ctx.rect(LEFT, y0, xOf(BANDS - 1) - LEFT, y1 - y0);
      ctx.clip();
      ctx.globalAlpha = 0.3;
      ctx.fillStyle = color;
      ctx.fill(area);
      ctx.restore();
    }
    ctx.strokeStyle = cssColor('--diff');
    ctx.lineWidth = 1.5;
    ctx.stroke(path);
  }

  return {
    el,
    frame() {
      update();
      showReadout();

      let text = '';
      if (!app.native) text = app.pluginPage ? 'Waiting for the plug-in\u2026' : 'The analysis needs the plug-in: open Calyra in your DAW.';
      else if (!app.settings.analyzer) text = 'Analyzer off';
      else if (!app.live.analysis) text = 'Waiting for the first measurement\u2026';
      else text = curveNote;
      setText(note, text);
      setHidden(note, text === '');
      const a = app.live.analysis;
      const inAverage = app.settings.display.curve === 'average' && kinds.includes('ltas');
      const seconds = (v: number | undefined) => (v === undefined || !inAverage ? '' : `${v.toFixed(v < 100 ? 1 : 0)} s`);
      setText(avgRef, seconds(a?.ref.ltasSec));
      setText(avgProj, seconds(a?.proj.ltasSec));
      setHidden(averaged, !inAverage);

      // Draw only when something on the canvas changed.
      const r = boxSize(canvas);
      const key = [
        r.w,
        r.h,
        window.devicePixelRatio,
        hover,
        bandsNow().join(),
        dragSplit?.index,
        app.settings.solo.join(),
        targetKey,
        peakSerial,
        app.settings.display.peakHold,
        haveCurves,
      ].join('|');
      if (key === drawnKey) return;
      drawnKey = key;
      const fit = fitCanvas(canvas);
      if (!fit) return;
      draw(fit.w, fit.h, fit.ctx);
    },
  };
}
