import { describe, expect, it } from 'vitest';
import { type KeyInput, keyAction } from './keys';

const body = { tagName: 'BODY' };
const button = { tagName: 'BUTTON' };

describe('keys', () => {
  it.each<[string, KeyInput, ReturnType<typeof keyAction>]>([
    ['Space goes to the host', { key: ' ', code: 'Space', target: button }, { kind: 'hostSpace' }],
    ['P plays or stops the reference', { key: 'p', target: body }, { kind: 'playStop' }],
    ['P with Shift (Caps Lock) too', { key: 'P', target: body }, { kind: 'playStop' }],
    ['1 selects the first slot', { key: '1', code: 'Digit1', target: body }, { kind: 'slot', index: 0 }],
    ['8 the last', { key: '8', code: 'Numpad8', target: body }, { kind: 'slot', index: 7 }],
    ['a digit row that types other characters', { key: '&', code: 'Digit1', target: body }, { kind: 'slot', index: 0 }],
    ['9 is no slot', { key: '9', code: 'Digit9', target: body }, null],
    ['M switches the monitor', { key: 'm', target: body }, { kind: 'monitor' }],
    ['L loops', { key: 'l', target: body }, { kind: 'loop' }],
    ['R resets the meters', { key: 'r', target: body }, { kind: 'resetMeters' }],
    ['? opens the help', { key: '?', code: 'Slash', target: body }, { kind: 'help' }],
    ['Esc closes', { key: 'Escape', target: body }, { kind: 'close' }],
    ['Enter stays with the focused button', { key: 'Enter', target: button }, null],
    ['keys work on a slider', { key: 'm', target: { tagName: 'INPUT', type: 'range' } }, { kind: 'monitor' }],
    ['Ctrl+1 is the browser\'s', { key: '1', ctrlKey: true, target: body }, null],
    ['Alt+M is the host\'s', { key: 'm', altKey: true, target: body }, null],
    ['a held key does not repeat a toggle', { key: 'l', repeat: true, target: body }, null],
  ])('%s', (_what, input, expected) => {
    expect(keyAction(input)).toEqual(expected);
  });

  it.each([
    ['search field', { tagName: 'INPUT', type: 'search' }],
    ['access code field', { tagName: 'INPUT', type: 'password' }],
    ['number field', { tagName: 'INPUT', type: 'number' }],
    ['input without a type', { tagName: 'input' }],
    ['select', { tagName: 'SELECT' }],
    ['text area', { tagName: 'TEXTAREA' }],
    ['editable text', { tagName: 'DIV', isContentEditable: true }],
  ])('are left to a %s', (_what, target) => {
    for (const key of [' ', 'p', '1', 'm', 'l', 'r', '?', 'Escape']) expect(keyAction({ key, target })).toBeNull();
  });
});
