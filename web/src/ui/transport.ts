// Transport: play/stop, the track's timeline with playhead and A–B loop,
// loop switch, reference gain, sync to host and the host's own tempo.

import type { App } from '../app';
import { dbToLinear, formatBpm, formatGain, formatTime, linearToDb } from '../format';
import { MAX_GAIN } from '../state/settings';
import { cssColor, labelFont } from './colors';
import { withKey } from '../keys';
import { boxSize, fitCanvas, h, setAttr, setHidden, setText, slider, toggleClass } from './dom';

const HANDLE_PX = 7;
const MIN_GAIN_DB = -30;

export function transport(app: App) {
  const playBtn = h('button', { type: 'button', class: 'play', 'aria-label': 'Play', title: withKey('Play or stop the reference', 'P') }, h('span', { class: 'play-icon' }));
  playBtn.addEventListener('click', () => app.togglePlay());

  const title = h('div', { class: 'now-title' });
  const artist = h('div', { class: 'now-artist' });
  const now = h('div', { class: 'now' }, title, artist);

  const canvas = h('canvas', {
    class: 'timeline',
    tabindex: 0,
    role: 'slider',
    'aria-label': 'Position and loop (click to move, drag for a loop, [ and ] set A and B)',
  });
  const pos = h('span', { class: 'time' });
  const timeline = h('div', { class: 'timeline-box' }, canvas, pos);

  const loopBtn = h('button', { type: 'button', class: 'toggle', 'aria-pressed': 'false', text: 'Loop A\u2013B', title: withKey('Loop the region A\u2013B', 'L') });
  loopBtn.addEventListener('click', () => {
    const l = app.slot.loop;
    app.setLoop(l.a, l.b, !l.on);
  });

  const gain = slider({
    label: 'Ref gain',
    min: MIN_GAIN_DB,
    max: 12,
    step: 0.5,
    reset: 0,
    format: (db) => formatGain(db <= MIN_GAIN_DB ? 0 : dbToLinear(db)),
    onInput: (db) => app.setGain(db <= MIN_GAIN_DB ? 0 : Math.min(MAX_GAIN, dbToLinear(db))),
  });
  gain.el.classList.add('gain');

  const syncBtn = h('button', { type: 'button', class: 'toggle', 'aria-pressed': 'false', text: 'Sync to host' });
  syncBtn.addEventListener('click', () => app.setSync(!app.settings.sync));
  const host = h('span', { class: 'host' });

  const el = h(
    'section',
    { class: 'transport', 'aria-label': 'Transport' },
    playBtn,
    now,
    timeline,
    h('div', { class: 'transport-controls' }, loopBtn, gain.el),
  );
  // The host's side of the transport sits in the top bar, beside the status.
  const hostBox = h('div', { class: 'hostbox' }, syncBtn, host);

  // Drag state on the timeline: which handle moves, or the anchor of a new region.
  let drag: { kind: 'a' | 'b' | 'new'; anchor: number; x0: number; a: number; b: number } | null = null;

  const duration = () => {
    const d = app.track?.duration ?? 0;
    return d > 0 ? d : Math.max(app.slot.loop.b, app.position, 1);
  };
  const timeAt = (x: number, w: number) => Math.max(0, Math.min(1, x / w)) * duration();

  canvas.addEventListener('pointerdown', (e) => {
    if (!app.track) return;
    const rect = canvas.getBoundingClientRect();
    const x = e.clientX - rect.left;
    const d = duration();
    const l = app.slot.loop;
    const xa = (l.a / d) * rect.width;
    const xb = ((l.b > l.a ? l.b : d) / d) * rect.width;
    const t = timeAt(x, rect.width);
    let kind: 'a' | 'b' | 'new' = 'new';
    if (l.b > l.a || l.a > 0) {
      if (Math.abs(x - xa) <= HANDLE_PX) kind = 'a';
      else if (Math.abs(x - xb) <= HANDLE_PX) kind = 'b';
    }
    drag = { kind, anchor: t, x0: x, a: l.a, b: l.b > l.a ? l.b : d };
    canvas.setPointerCapture(e.pointerId);
  });
  canvas.addEventListener('pointermove', (e) => {
    if (!drag) return;
    const rect = canvas.getBoundingClientRect();
    const x = e.clientX - rect.left;
    const t = timeAt(x, rect.width);
    if (drag.kind === 'a') drag.a = Math.min(t, drag.b - 0.05);
    else if (drag.kind === 'b') drag.b = Math.max(t, drag.a + 0.05);
    else if (Math.abs(x - drag.x0) > 4) {
      drag.a = Math.min(drag.anchor, t);
      drag.b = Math.max(drag.anchor, t);
    }
  });
  const endDrag = (e: PointerEvent) => {
    if (!drag) return;
    const rect = canvas.getBoundingClientRect();
    const x = e.clientX - rect.left;
    const d = drag;
    drag = null;
    if (d.kind === 'new' && Math.abs(x - d.x0) <= 4) app.seek(d.anchor);
    else app.setLoop(d.a, d.b >= duration() - 0.01 ? 0 : d.b, d.kind === 'new' ? true : app.slot.loop.on);
  };
  canvas.addEventListener('pointerup', endDrag);
  canvas.addEventListener('pointercancel', () => {
    drag = null;
  });
  canvas.addEventListener('keydown', (e) => {
    const l = app.slot.loop;
    const step = e.shiftKey ? 10 : 1;
    if (e.key === 'ArrowLeft') app.seek(Math.max(0, app.position - step));
    else if (e.key === 'ArrowRight') app.seek(Math.min(duration(), app.position + step));
    else if (e.key === 'Home') app.seek(0);
    else if (e.key === '[') app.setLoop(app.position, l.b > app.position ? l.b : 0, l.on);
    else if (e.key === ']') app.setLoop(l.a, app.position, l.on);
    else if (e.key === 'Delete' || e.key === 'Backspace') app.setLoop(0, 0, l.on);
    else return;
    e.preventDefault();
  });

  let drawnKey = '';
  function draw() {
    // Only when something on it changed: the playhead moves once per tick.
    const size = boxSize(canvas);
    const set = app.slot.loop;
    const key = [size.w, size.h, window.devicePixelRatio, app.position, duration(), set.a, set.b, set.on, drag?.a, drag?.b, !!app.track].join('|');
    if (key === drawnKey) return;
    drawnKey = key;
    const fit = fitCanvas(canvas);
    if (!fit) return;
    const { ctx, w, h: ht } = fit;
    ctx.clearRect(0, 0, w, ht);
    const d = duration();
    const mid = ht / 2;
    ctx.fillStyle = cssColor('--panel-2');
    ctx.fillRect(0, mid - 3, w, 6);
    if (!app.track) return;
    const l = drag ? { a: drag.a, b: drag.b, on: true } : app.slot.loop;
    const hasRegion = l.b > l.a || l.a > 0;
    if (hasRegion) {
      const xa = (l.a / d) * w;
      const xb = ((l.b > l.a ? l.b : d) / d) * w;
      ctx.fillStyle = cssColor(l.on ? '--loop' : '--loop-off');
      ctx.fillRect(xa, 2, xb - xa, ht - 4);
      ctx.fillStyle = cssColor('--ref');
      for (const x of [xa, xb]) ctx.fillRect(Math.round(x) - 1, 0, 2, ht);
      ctx.font = labelFont();
      ctx.fillText('A', xa + 3, 10);
      ctx.fillText('B', xb - 10, 10);
    }
    const p = Math.min(1, app.position / d) * w;
    ctx.fillStyle = cssColor('--ref');
    ctx.globalAlpha = 0.55;
    ctx.fillRect(0, mid - 3, p, 6);
    ctx.globalAlpha = 1;
    ctx.fillStyle = cssColor('--text');
    ctx.fillRect(Math.round(p) - 1, 0, 2, ht);
  }

  return {
    el,
    hostBox,
    update() {
      const t = app.track;
      setText(title, t ? t.title : 'No track \u2014 choose one from the library');
      setText(artist, t ? t.artist || (t.url.startsWith('file://') ? 'File from disk' : '') : '');
      title.title = t?.title ?? '';
      const l = app.slot.loop;
      toggleClass(loopBtn, 'on', l.on);
      loopBtn.setAttribute('aria-pressed', String(l.on));
      gain.set(app.slot.gain > 0 ? Math.max(MIN_GAIN_DB, linearToDb(app.slot.gain)) : MIN_GAIN_DB);
      toggleClass(syncBtn, 'on', app.settings.sync);
      syncBtn.setAttribute('aria-pressed', String(app.settings.sync));
      playBtn.disabled = !t;
    },
    frame() {
      const playing = app.playing;
      toggleClass(playBtn, 'playing', playing);
      setAttr(playBtn, 'aria-label', playing ? 'Stop' : 'Play');
      const d = app.track?.duration ?? 0;
      setText(pos, `${formatTime(app.position)} / ${d > 0 ? formatTime(d) : '\u2013'}`);
      setAttr(canvas, 'aria-valuetext', formatTime(app.position));
      const g = app.live.grid;
      let hostText = app.native ? 'Host: no tempo' : '';
      if (g?.valid) hostText = `${formatBpm(g.bpm)} \u00b7 ${g.numerator}/${g.denominator} \u00b7 ${g.isPlaying ? '\u25b6 host playing' : '\u25a0 host stopped'}`;
      setText(host, hostText);
      toggleClass(host, 'live', !!g?.isPlaying);
      setHidden(hostBox, !app.native);
      draw();
    },
  };
}
