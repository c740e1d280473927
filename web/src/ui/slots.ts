// The reference slots: up to eight references at hand, one active. Each card
// shows its track and whether the plug-in holds it; a click or its number key
// selects it, and a library row dropped on it fills it. Under the cards, a
// line for each slot that failed to load (and for the active one when it was
// unloaded for room) says why, with the button that loads it again.

import { SLOTS } from '../bridge/bridge';
import type { SlotStatus } from '../bridge/types';
import type { App } from '../app';
import { withKey } from '../keys';
import type { TrackRef } from '../state/settings';
import { h, setAttr, setHidden, setText, toggleClass } from './dom';

/** What a dragged library row carries. */
export const TRACK_MIME = 'application/x-calyra-track';

export type SlotTone = 'empty' | 'idle' | 'busy' | 'good' | 'bad';

export interface SlotLook {
  state: string; // a few words on the card
  detail: string; // the whole sentence, for the tooltip
  tone: SlotTone;
  action: '' | 'Retry' | 'Load' | 'Load again';
}

const gib = (mib: number) => `${(mib / 1024).toFixed(mib % 1024 === 0 ? 0 : 1)} GiB`;

/** How a slot reads, from its track and what the plug-in holds for it. */
export function slotLook(track: TrackRef | null, s: SlotStatus, waiting: boolean, limitMiB: number): SlotLook {
  if (!track) return { state: 'Empty', detail: 'Empty: drop a library track here, or use + beside one.', tone: 'empty', action: '' };
  switch (s.stage) {
    case 1:
      return { state: 'Loading\u2026', detail: 'Loading into the plug-in\u2026', tone: 'busy', action: '' };
    case 2:
      return { state: 'Ready', detail: 'Ready to play.', tone: 'good', action: '' };
    case 3:
      return { state: 'Ready (MP3)', detail: 'Ready, from the MP3 copy: the original file could not be fetched.', tone: 'good', action: '' };
    case 4:
      return { state: 'Download failed', detail: 'The reference could not be downloaded from the service.', tone: 'bad', action: 'Retry' };
    case 5:
      return { state: 'Decode failed', detail: 'The reference could not be decoded.', tone: 'bad', action: 'Retry' };
    case 6:
      return {
        state: 'No room in memory',
        detail: `Not loaded: with it, the references held would pass the memory ceiling (${gib(limitMiB || 3072)}).`,
        tone: 'bad',
        action: 'Retry',
      };
    case 0:
      if (s.len > 0) return { state: 'Ready', detail: 'Ready to play.', tone: 'good', action: '' };
      if (s.evicted) return { state: 'Unloaded to save memory', detail: 'Unloaded to save memory; load it again to play it.', tone: 'idle', action: 'Load again' };
      if (waiting) return { state: 'Waiting to load', detail: 'Loads in a moment, after the active reference.', tone: 'busy', action: '' };
      return { state: 'Not loaded', detail: 'Not loaded in the plug-in.', tone: 'idle', action: 'Load' };
    default:
      return { state: `Unknown state ${s.stage}`, detail: `The plug-in reports state ${s.stage}.`, tone: 'idle', action: '' };
  }
}

export function slotStrip(app: App) {
  const cards = Array.from({ length: SLOTS }, (_, i) => {
    const key = h('kbd', { class: 'slot-key', text: String(i + 1) });
    const title = h('span', { class: 'slot-title' });
    const state = h('span', { class: 'slot-state' });
    const pick = h('button', { type: 'button', class: 'slot-pick', 'aria-pressed': 'false' }, key, h('span', { class: 'slot-text' }, title, state));
    pick.addEventListener('click', () => app.selectSlot(i));
    const card = h('div', { class: 'slot', 'data-slot': i }, pick);
    const noteText = h('span');
    const action = h('button', { type: 'button', class: 'small' });
    action.addEventListener('click', () => app.armSlot(i));
    const note = h('p', { class: 'slot-note', 'data-slot': i, hidden: true }, noteText, action);
    card.addEventListener('dragover', (e) => {
      if (!e.dataTransfer?.types.includes(TRACK_MIME)) return;
      e.preventDefault();
      e.dataTransfer.dropEffect = 'copy';
      toggleClass(card, 'drop', true);
    });
    card.addEventListener('dragleave', () => toggleClass(card, 'drop', false));
    card.addEventListener('drop', (e) => {
      toggleClass(card, 'drop', false);
      const text = e.dataTransfer?.getData(TRACK_MIME);
      if (!text) return;
      e.preventDefault();
      try {
        app.chooseTrack(JSON.parse(text) as TrackRef, true, i);
      } catch {
        // Not a row of this page's library.
      }
    });
    return { card, pick, title, state, note, noteText, action, shown: '' };
  });
  const mem = h('span', { class: 'slot-mem num', title: 'Memory the references take in the plug-in, and the most they may take' });
  const notes = h('div', { class: 'slot-notes' }, ...cards.map((c) => c.note));
  // The active slot's own choice, like its region and gain.
  const same = h('button', {
    type: 'button',
    class: 'toggle small same-passage',
    'aria-pressed': 'false',
    text: 'Same passage',
    title: 'Switching from this slot to another (keys 1\u20138) starts that one as far into its loop region as this one is',
  });
  same.addEventListener('click', () => app.setSamePassage(!app.slot.samePassage));
  const el = h(
    'section',
    { class: 'slots', role: 'group', 'aria-label': 'Reference slots (keys 1 to 8)', hidden: true },
    h('div', { class: 'slot-cards' }, ...cards.map((c) => c.card), same, mem),
    notes,
  );

  function frame() {
    setHidden(el, !app.slotsShown);
    const all = app.live.slots;
    if (!all) return;
    toggleClass(same, 'on', app.slot.samePassage);
    setAttr(same, 'aria-pressed', String(app.slot.samePassage));
    cards.forEach((c, i) => {
      const slot = app.settings.slots[i];
      const active = i === app.settings.active;
      const look = slotLook(slot.track, app.slotStatus(i), app.armWaiting(i), all.limitMiB);
      const t = slot.track;
      const key = [active, t?.title, t?.artist, look.state, look.tone, look.action, look.detail].join('|');
      if (key === c.shown) return;
      c.shown = key;
      setText(c.title, t ? t.title : 'Empty');
      setText(c.state, t?.artist && look.tone === 'good' ? t.artist : look.state);
      c.card.className = `slot ${look.tone}${active ? ' active' : ''}`;
      c.pick.setAttribute('aria-pressed', String(active));
      const what = t ? `${t.title}${t.artist ? ` \u2014 ${t.artist}` : ''}. ${look.detail}` : look.detail;
      c.pick.title = withKey(`Slot ${i + 1}${active ? ' (playing)' : ''}: ${what}`, String(i + 1));
      // What can be acted on is said in full under the cards.
      const noted = look.tone === 'bad' || (active && look.action !== '');
      setHidden(c.note, !noted);
      c.note.className = `slot-note${look.tone === 'bad' ? ' error' : ''}`;
      c.note.setAttribute('role', look.tone === 'bad' ? 'alert' : 'status');
      setText(c.noteText, `Slot ${i + 1}${t ? ` (${t.title})` : ''}: ${look.detail}`);
      setText(c.action, look.action);
      c.action.title = `Load slot ${i + 1}\u2019s reference into the plug-in again`;
    });
    setText(mem, all.limitMiB > 0 ? `${gib(all.memMiB)} of ${gib(all.limitMiB)}` : '');
    setAttr(mem, 'aria-label', `References take ${gib(all.memMiB)} of ${gib(all.limitMiB)}`);
  }

  return { el, frame };
}
