// The reference library: search, tracks with covers and lengths, a file
// from disk, and the sign-in the library needs.

import { ApiError, type LibraryTrack, fetchObjectUrl, listTracks, serviceInfo } from '../api';
import type { App } from '../app';
import { formatDuration } from '../format';
import type { TrackRef } from '../state/settings';
import { h, setText, toggleClass } from './dom';

const SEARCH_DELAY_MS = 200;

export function toTrackRef(t: LibraryTrack, origin: string): TrackRef {
  // An empty address lets the plug-in fetch the original by title and artist.
  return {
    title: t.title,
    artist: t.artist,
    url: '',
    art: t.art ? new URL(t.art, origin).href : '',
    id: t.id,
    duration: t.duration,
  };
}

function signInForm(app: App) {
  const code = h('input', {
    type: 'password',
    autocomplete: 'off',
    spellcheck: 'false',
    placeholder: 'Access code',
    'aria-label': 'Access code',
  });
  const go = h('button', { type: 'submit', class: 'primary', text: 'Sign in' });
  const error = h('p', { class: 'form-error', role: 'alert' });
  const note = h('p', { class: 'signin-note', role: 'status' });
  const where = h('p', { class: 'muted signin-where', text: 'The access code is in the file access.token in the Calyra service\u2019s folder, on the computer running the service.' });
  const form = h(
    'form',
    { class: 'signin' },
    note,
    h('p', { text: 'Sign in with the access code of your Calyra service to open the library.' }),
    where,
    h('div', { class: 'signin-row' }, code, go),
    error,
  );
  void serviceInfo().then(({ accessCodeFile }) => {
    if (accessCodeFile) setText(where, `The access code is in ${accessCodeFile} on the computer running the service.`);
  });
  form.addEventListener('submit', (e) => {
    e.preventDefault();
    if (!code.value.trim()) return;
    go.disabled = true;
    setText(error, '');
    app
      .signIn(code.value)
      .then(() => {
        code.value = '';
      })
      .catch((err: Error) => setText(error, err.message))
      .finally(() => {
        go.disabled = false;
      });
  });
  return { form, note };
}

export function libraryView(app: App) {
  const search = h('input', { type: 'search', placeholder: 'Search title, artist, album', 'aria-label': 'Search the library' });
  const pick = h('button', { type: 'button', class: 'small', text: 'File from disk\u2026' });
  pick.addEventListener('click', () => app.pickReference());
  const signOut = h('button', { type: 'button', class: 'small link', text: 'Sign out' });
  signOut.addEventListener('click', () => app.signOut());
  const message = h('p', { class: 'message', role: 'status' });
  const list = h('ul', { class: 'tracks', 'aria-label': 'Tracks' });
  const empty = h('p', { class: 'muted empty' });
  const { form, note: signInNote } = signInForm(app);
  const el = h(
    'aside',
    { class: 'library', 'aria-label': 'Library' },
    h('div', { class: 'library-head' }, h('h2', { text: 'Library' }), pick, signOut),
    search,
    message,
    form,
    list,
    empty,
  );

  const covers = new Map<string, string>();
  const coverOf = new WeakMap<Element, HTMLImageElement>();
  let tracks: LibraryTrack[] = [];
  let loadError = '';
  let loading = false;
  let abort: AbortController | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let shownKey = '';

  const observer =
    typeof IntersectionObserver === 'function'
      ? new IntersectionObserver((entries) => {
          for (const e of entries) {
            if (!e.isIntersecting) continue;
            observer?.unobserve(e.target);
            const img = coverOf.get(e.target);
            if (img) void loadCover(img);
          }
        })
      : null;

  async function loadCover(img: HTMLImageElement) {
    const id = img.dataset.id ?? '';
    const art = img.dataset.art ?? '';
    if (!art) return;
    let url = covers.get(id);
    if (url === undefined) {
      url = await fetchObjectUrl(art, app.live.token).catch(() => '');
      covers.set(id, url);
    }
    if (url) {
      img.src = url;
      img.hidden = false;
    }
  }

  async function refresh() {
    abort?.abort();
    if (!app.live.token) {
      tracks = [];
      loadError = '';
      render();
      return;
    }
    const ctl = new AbortController();
    const token = app.live.token;
    abort = ctl;
    loading = true;
    render();
    try {
      tracks = await listTracks(token, search.value, ctl.signal);
      loadError = '';
    } catch (e) {
      if (ctl.signal.aborted) return;
      tracks = [];
      loadError = e instanceof ApiError ? e.message : 'The library could not be loaded.';
      loading = false;
      // Signed out, and the form says why (the token change refreshes again).
      if (e instanceof ApiError && e.status === 401) app.tokenRefused(token);
    }
    loading = false;
    render();
  }

  function row(t: LibraryTrack) {
    const img = h('img', { class: 'cover', alt: '', hidden: true, 'data-id': t.id, 'data-art': t.art });
    const glyph = h('span', { class: 'cover-glyph', 'aria-hidden': 'true', text: '\u266a' });
    const b = h(
      'button',
      { type: 'button', class: 'track', 'data-id': t.id },
      h('span', { class: 'cover-box' }, glyph, img),
      h('span', { class: 'track-text' }, h('span', { class: 'track-title', text: t.title }), h('span', { class: 'track-artist', text: t.artist })),
      h('span', { class: 'track-dur num', text: formatDuration(t.duration) }),
    );
    b.title = [t.title, t.artist, t.album, t.format && `${t.format} ${t.sampleRate ? `${t.sampleRate / 1000} kHz` : ''}`]
      .filter(Boolean)
      .join(' \u2014 ');
    b.addEventListener('click', () => app.chooseTrack(toTrackRef(t, location.origin)));
    // The image stays hidden (no box) until it has loaded, so the row is watched.
    coverOf.set(b, img);
    if (observer) observer.observe(b);
    else void loadCover(img);
    return h('li', {}, b);
  }

  function render() {
    const signedIn = app.live.token !== '';
    // Inside the plug-in the first tick brings the stored token: no form before it.
    form.hidden = signedIn || (app.pluginPage && !app.native);
    setText(signInNote, signedIn ? '' : app.live.signInNote);
    signOut.hidden = !signedIn;
    search.disabled = !signedIn;
    const key = tracks.map((t) => t.id).join(',');
    if (key !== shownKey) {
      shownKey = key;
      list.replaceChildren(...tracks.map(row));
    }
    const current = app.settings.track?.id ?? '';
    for (const b of list.querySelectorAll<HTMLButtonElement>('button.track')) {
      toggleClass(b, 'current', b.dataset.id === current && current !== '');
    }
    let text = '';
    if (signedIn && loadError) text = loadError;
    else if (signedIn && !loading && tracks.length === 0) text = search.value.trim() ? 'No track matches.' : 'The library is empty.';
    setText(empty, text);
    pick.disabled = !app.native;
    pick.title = app.native ? 'Choose an audio file on this computer' : 'Needs the plug-in';
    setText(message, app.live.message || app.preview.error);
  }

  search.addEventListener('input', () => {
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => void refresh(), SEARCH_DELAY_MS);
  });
  app.onToken(() => {
    for (const url of covers.values()) if (url) URL.revokeObjectURL(url);
    covers.clear();
    shownKey = '';
    void refresh();
  });
  void refresh();

  return { el, update: render };
}
