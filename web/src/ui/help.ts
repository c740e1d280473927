// The list of the page's keys, opened with "?" or its button.

import { KEY_HELP } from '../keys';
import { h, setHidden } from './dom';

export function helpPanel() {
  const close = h('button', { type: 'button', class: 'small', text: 'Close', title: 'Close (Esc)' });
  const rows = KEY_HELP.map((k) => h('tr', {}, h('th', { scope: 'row' }, h('kbd', { text: k.keys })), h('td', { text: k.what })));
  const el = h(
    'div',
    { class: 'help', role: 'dialog', 'aria-label': 'Keys', hidden: true },
    h('div', { class: 'help-head' }, h('h2', { text: 'Keys' }), close),
    h('table', {}, h('tbody', {}, ...rows)),
    h('p', { class: 'muted', text: 'Keys act while the page has the focus and you are not typing in a field.' }),
  );
  let back: HTMLElement | null = null;
  const set = (open: boolean) => {
    if (open === !el.hidden) return;
    if (open) back = document.activeElement as HTMLElement | null;
    setHidden(el, !open);
    if (open) close.focus();
    else back?.focus?.();
  };
  close.addEventListener('click', () => set(false));
  return {
    el,
    get open() {
      return !el.hidden;
    },
    set,
    toggle: () => set(el.hidden),
  };
}
