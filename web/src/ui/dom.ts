// Small DOM helpers. Text always goes in through textContent: track titles and
// file names come from tags and disks, never trusted as markup.

type Attrs = Record<string, string | number | boolean | undefined>;
type Child = Node | string | null | undefined | false;

export function h<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  attrs: Attrs = {},
  ...children: Child[]
): HTMLElementTagNameMap[K] {
  const el = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (v === undefined || v === false) continue;
    if (k === 'class') el.className = String(v);
    else if (k === 'text') el.textContent = String(v);
    else el.setAttribute(k, v === true ? '' : String(v));
  }
  for (const c of children) if (c) el.append(typeof c === 'string' ? document.createTextNode(c) : c);
  return el;
}

/** Sets text only when it changed, so steady numbers cost no layout. */
export function setText(el: Element, text: string): void {
  if (el.textContent !== text) el.textContent = text;
}

/** Sets an attribute only when it changed: cheap to call every frame. */
export function setAttr(el: Element, name: string, value: string): void {
  if (el.getAttribute(name) !== value) el.setAttribute(name, value);
}

/** Shows or hides an element only when that changes: even an unchanged
 *  `hidden` write makes the browser work out the page's style again. */
export function setHidden(el: HTMLElement, hidden: boolean): void {
  if (el.hidden !== hidden) el.hidden = hidden;
}

export function toggleClass(el: Element, name: string, on: boolean): void {
  if (el.classList.contains(name) !== on) el.classList.toggle(name, on);
}

const sizes = new WeakMap<Element, { w: number; h: number }>();
let observer: ResizeObserver | null = null;

/** An element's size in CSS pixels, kept current by a ResizeObserver, so
 *  reading it every frame never forces a layout. */
export function boxSize(el: Element): { w: number; h: number } {
  let size = sizes.get(el);
  if (!size) {
    const r = el.getBoundingClientRect();
    size = { w: r.width, h: r.height };
    sizes.set(el, size);
    if (typeof ResizeObserver !== 'undefined') {
      observer ??= new ResizeObserver((entries) => {
        for (const e of entries) {
          const b = e.borderBoxSize?.[0];
          sizes.set(e.target, b ? { w: b.inlineSize, h: b.blockSize } : { w: e.contentRect.width, h: e.contentRect.height });
        }
      });
      observer.observe(el);
    }
  }
  return size;
}

/** A canvas sized to its box in device pixels; returns its 2D context scaled to CSS pixels. */
export function fitCanvas(canvas: HTMLCanvasElement): { ctx: CanvasRenderingContext2D; w: number; h: number } | null {
  const rect = boxSize(canvas);
  const ratio = window.devicePixelRatio || 1;
  const w = Math.max(1, Math.round(rect.w));
  const hgt = Math.max(1, Math.round(rect.h));
  if (canvas.width !== Math.round(w * ratio) || canvas.height !== Math.round(hgt * ratio)) {
    canvas.width = Math.round(w * ratio);
    canvas.height = Math.round(hgt * ratio);
  }
  const ctx = canvas.getContext('2d');
  if (!ctx) return null;
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  return { ctx, w, h: hgt };
}

/** Segmented choice: a row of buttons of which one is pressed. */
export function segmented<T extends string>(
  label: string,
  options: { value: T; text: string; title?: string }[],
  onPick: (v: T) => void,
): { el: HTMLElement; set(v: T): void } {
  const buttons = options.map((o) => {
    const b = h('button', { type: 'button', class: 'seg-btn', 'data-value': o.value, text: o.text, title: o.title ?? o.text });
    b.addEventListener('click', () => onPick(o.value));
    return b;
  });
  const el = h('div', { class: 'segmented', role: 'group', 'aria-label': label }, ...buttons);
  return {
    el,
    set(v: T) {
      for (const b of buttons) {
        const on = b.dataset.value === v;
        toggleClass(b, 'on', on);
        b.setAttribute('aria-pressed', String(on));
      }
    },
  };
}

/** A labelled slider with its value written beside it. Frequencies use a log scale. */
export function slider(opts: {
  label: string;
  min: number;
  max: number;
  step: number;
  log?: boolean;
  format: (v: number) => string;
  onInput: (v: number) => void;
  reset?: number;
}): { el: HTMLElement; set(v: number): void; input: HTMLInputElement } {
  const { min, max, log } = opts;
  const toPos = (v: number) => (log ? (Math.log(v / min) / Math.log(max / min)) * 1000 : v);
  const fromPos = (p: number) => {
    if (!log) return p;
    const raw = min * Math.pow(max / min, p / 1000);
    return Math.round(raw / opts.step) * opts.step;
  };
  const input = h('input', {
    type: 'range',
    min: log ? 0 : min,
    max: log ? 1000 : max,
    step: log ? 1 : opts.step,
    'aria-label': opts.label,
  });
  const out = h('output', { class: 'value' });
  const el = h('label', { class: 'slider' }, h('span', { class: 'label', text: opts.label }), input, out);
  const show = (v: number) => {
    setText(out, opts.format(v));
    input.setAttribute('aria-valuetext', opts.format(v));
  };
  input.addEventListener('input', () => {
    const v = fromPos(Number(input.value));
    show(v);
    opts.onInput(v);
  });
  if (opts.reset !== undefined) {
    const r = opts.reset;
    input.addEventListener('dblclick', () => {
      input.value = String(toPos(r));
      show(r);
      opts.onInput(r);
    });
  }
  return {
    el,
    input,
    set(v: number) {
      if (document.activeElement !== input) input.value = String(toPos(v));
      show(v);
    },
  };
}
