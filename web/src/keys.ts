// The page's keys. They act only while the focus is not in a text field (a
// field keeps the keys typed into it) and never with Ctrl, Alt or the
// command key held (those belong to the browser and the host). Enter is left
// alone: on a focused button it presses that button, and after a click the
// focus stays on the button clicked.

export type KeyAction =
  | { kind: 'hostSpace' } // start or stop the host (in the browser: the preview)
  | { kind: 'playStop' } // play or stop the reference
  | { kind: 'slot'; index: number }
  | { kind: 'monitor' }
  | { kind: 'loop' }
  | { kind: 'resetMeters' }
  | { kind: 'help' }
  | { kind: 'close' };

/** What the help panel lists, in its order. */
export const KEY_HELP: readonly { keys: string; what: string }[] = [
  { keys: 'Space', what: 'Start or stop the host' },
  { keys: 'P', what: 'Play or stop the reference' },
  { keys: '1\u20138', what: 'Select reference slot 1 to 8' },
  { keys: 'M', what: 'Switch what you hear: project or reference' },
  { keys: 'L', what: 'Loop A\u2013B on or off' },
  { keys: 'R', what: 'Reset the meters' },
  { keys: '?', what: 'Show or hide this list' },
  { keys: 'Esc', what: 'Close this list or the library drawer' },
];

/** A tooltip that names its key. */
export const withKey = (text: string, key: string): string => `${text} (key ${key})`;

/** The parts of an element the key map looks at. */
export interface KeyTarget {
  tagName: string;
  type?: string;
  isContentEditable?: boolean;
}

export interface KeyInput {
  key: string;
  code?: string;
  ctrlKey?: boolean;
  metaKey?: boolean;
  altKey?: boolean;
  repeat?: boolean;
  target?: KeyTarget | null;
}

// Inputs that take no typing: their keys are free for the page.
const NOT_TYPED = new Set(['range', 'button', 'checkbox', 'radio', 'submit', 'reset', 'color', 'file', 'image']);

/** Whether the keys typed at this element are its own. */
export function isTextField(t: KeyTarget | null | undefined): boolean {
  if (!t) return false;
  if (t.isContentEditable) return true;
  const tag = t.tagName.toUpperCase();
  if (tag === 'INPUT') return !NOT_TYPED.has(t.type ?? 'text');
  return tag === 'TEXTAREA' || tag === 'SELECT';
}

export function keyAction(e: KeyInput): KeyAction | null {
  if (e.ctrlKey || e.metaKey || e.altKey || isTextField(e.target)) return null;
  const key = e.key;
  if (key === 'Escape') return { kind: 'close' };
  // Held down, a toggle would flicker.
  if (e.repeat) return null;
  if (key === ' ' || e.code === 'Space') return { kind: 'hostSpace' };
  switch (key.toLowerCase()) {
    case 'p':
      return { kind: 'playStop' };
    case 'm':
      return { kind: 'monitor' };
    case 'l':
      return { kind: 'loop' };
    case 'r':
      return { kind: 'resetMeters' };
    case '?':
      return { kind: 'help' };
  }
  if (/^[1-8]$/.test(key)) return { kind: 'slot', index: Number(key) - 1 };
  // Layouts whose digit row types other characters unshifted.
  const digit = /^Digit([1-8])$/.exec(e.code ?? '');
  if (digit) return { kind: 'slot', index: Number(digit[1]) - 1 };
  return null;
}
