// Canvas drawing takes its colours from the style sheet's custom properties,
// so reference and project look the same on canvas as in the rest of the page.

const cache = new Map<string, string>();

export function cssColor(name: string): string {
  let v = cache.get(name);
  if (v === undefined) {
    v = getComputedStyle(document.documentElement).getPropertyValue(name).trim() || '#888';
    cache.set(name, v);
  }
  return v;
}

let font = '';
let fontFor = '';

/** Canvas label size that follows the page's text size (larger windows, larger
 *  text). The text size changes only with the window's size, so it is looked
 *  up again only then: reading it costs a style update. */
export function labelFont(): string {
  const key = `${window.innerWidth}x${window.innerHeight}`;
  if (key !== fontFor) {
    fontFor = key;
    const base = parseFloat(getComputedStyle(document.body).fontSize) || 13;
    font = `${Math.round(base * 0.78)}px system-ui, sans-serif`;
  }
  return font;
}
