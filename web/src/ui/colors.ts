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

/** Canvas label size that follows the page's text size (larger windows, larger text). */
export function labelFont(): string {
  const base = parseFloat(getComputedStyle(document.body).fontSize) || 13;
  return `${Math.round(base * 0.78)}px system-ui, sans-serif`;
}
