// The reference library: search, tracks with covers and lengths, a file
// from disk, the user's own files added by dropping them here or choosing
// them, and the sign-in the library needs.

import { ApiError, type LibraryTrack, fetchObjectUrl, listTracks, serviceInfo } from '../api';
import type { App } from '../app';
import { formatDuration } from '../format';
import type { TrackRef } from '../state/settings';
import { type UploadItem, Uploads } from '../upload';
import { h, setHidden, setText, toggleClass } from './dom';
import { TRACK_MIME } from './slots';

/** How long a file that went in stays in the list of uploads. */
const ADDED_SHOWN_MS = 4000;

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
  const loadErrorText = h('span');
  const loadRetry = h('button', { type: 'button', class: 'small', text: 'Retry' });
  loadRetry.addEventListener('click', () => void refresh());
  const loadError = h('p', { class: 'error library-error', role: 'alert', hidden: true }, loadErrorText, loadRetry);
  const { form, note: signInNote } = signInForm(app);

  // The user's own files: chosen, or dropped anywhere on the library.
  const files = h('input', { type: 'file', multiple: true, accept: 'audio/*,.wav,.wave,.aif,.aiff,.flac,.ogg,.oga,.mp3', hidden: true, 'aria-label': 'Audio files to add' });
  const addFiles = h('button', { type: 'button', class: 'small', text: 'Add files…', title: 'Add audio files from this computer to the library' });
  addFiles.addEventListener('click', () => files.click());
  const dropZone = h('div', { class: 'dropzone' }, addFiles, h('span', { class: 'muted', text: 'or drop audio files here' }), files);
  const uploadList = h('ul', { class: 'uploads', 'aria-label': 'Files being added' });
  const uploads = new Uploads(() => app.live.token);
  files.addEventListener('change', () => {
    if (files.files) uploads.add(Array.from(files.files));
    files.value = '';
  });

  const el = h(
    'aside',
    { class: 'library', 'aria-label': 'Library' },
    h('div', { class: 'library-head' }, h('h2', { text: 'Library' }), pick, signOut),
    search,
    message,
    form,
    dropZone,
    uploadList,
    loadError,
    list,
    empty,
  );

  const draggingFiles = (e: DragEvent) => !!e.dataTransfer?.types.includes('Files');
  let dragDepth = 0;
  el.addEventListener('dragenter', (e) => {
    if (!draggingFiles(e) || !app.live.token) return;
    dragDepth++;
    toggleClass(el, 'dropping', true);
  });
  el.addEventListener('dragleave', (e) => {
    if (!draggingFiles(e)) return;
    dragDepth = Math.max(0, dragDepth - 1);
    if (dragDepth === 0) toggleClass(el, 'dropping', false);
  });
  el.addEventListener('dragover', (e) => {
    if (!draggingFiles(e) || !app.live.token) return;
    e.preventDefault();
    e.dataTransfer!.dropEffect = 'copy';
  });
  el.addEventListener('drop', (e) => {
    dragDepth = 0;
    toggleClass(el, 'dropping', false);
    if (!draggingFiles(e) || !app.live.token) return;
    e.preventDefault();
    const dropped = Array.from(e.dataTransfer?.files ?? []);
    if (dropped.length > 0) uploads.add(dropped);
  });

  const covers = new Map<string, string>();
  const coverOf = new WeakMap<Element, HTMLImageElement>();
  let tracks: LibraryTrack[] = [];
  let loadFailure: ApiError | null = null;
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
      loadFailure = null;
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
      loadFailure = null;
    } catch (e) {
      if (ctl.signal.aborted) return;
      tracks = [];
      loadFailure = e instanceof ApiError ? e : new ApiError('The library could not be loaded.', 0);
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
    // Dragged onto a reference slot, it goes into that slot.
    b.draggable = true;
    b.addEventListener('dragstart', (e) => {
      e.dataTransfer?.setData(TRACK_MIME, JSON.stringify(toTrackRef(t, location.origin)));
      e.dataTransfer?.setData('text/plain', [t.title, t.artist].filter(Boolean).join(' — '));
      if (e.dataTransfer) e.dataTransfer.effectAllowed = 'copy';
    });
    const add = h('button', { type: 'button', class: 'small add-slot', text: '+', 'aria-label': `Add ${t.title} to a new slot`, 'data-id': t.id });
    add.addEventListener('click', () => {
      const free = app.freeSlot();
      if (free >= 0) app.chooseTrack(toTrackRef(t, location.origin), true, free);
    });
    // The image stays hidden (no box) until it has loaded, so the row is watched.
    coverOf.set(b, img);
    if (observer) observer.observe(b);
    else void loadCover(img);
    return h('li', { class: 'track-row' }, b, add);
  }

  /** A file that went into the library shows in the list at once. */
  uploads.onAdded = (t: LibraryTrack, item: UploadItem) => {
    tracks = [t, ...tracks.filter((x) => x.id !== t.id)];
    fresh.add(t.id);
    loadFailure = null;
    render();
    setTimeout(() => uploads.dismiss(item), ADDED_SHOWN_MS);
  };
  uploads.onRefused = (token) => app.tokenRefused(token);
  uploads.onChange = () => renderUploads();
  const fresh = new Set<string>();
  const uploadRows = new Map<UploadItem, ReturnType<typeof uploadRow>>();

  function uploadRow(item: UploadItem) {
    const name = h('span', { class: 'upload-name', text: item.file.name, title: item.file.name });
    const state = h('span', { class: 'upload-state', role: 'status' });
    const close = h('button', { type: 'button', class: 'small link', text: '\u00d7', 'aria-label': `Dismiss ${item.file.name}`, title: 'Dismiss' });
    close.addEventListener('click', () => uploads.dismiss(item));
    const bar = h('span', { class: 'upload-bar', role: 'progressbar', 'aria-valuemin': 0, 'aria-valuemax': 100, 'aria-label': `Sending ${item.file.name}` }, h('span', { class: 'upload-fill' }));
    const fill = bar.firstElementChild as HTMLElement;
    const errorText = h('span');
    const retry = h('button', { type: 'button', class: 'small', text: 'Retry' });
    retry.addEventListener('click', () => uploads.retry(item));
    const error = h('p', { class: 'error upload-error', role: 'alert' }, errorText, retry);
    const li = h('li', { class: 'upload' }, h('div', { class: 'upload-line' }, name, state, close), bar, error);
    const update = () => {
      const pct = Math.round(item.progress * 100);
      li.className = `upload ${item.state}`;
      fill.style.transform = `scaleX(${item.progress})`;
      bar.setAttribute('aria-valuenow', String(pct));
      setHidden(bar, item.state !== 'sending');
      setText(state, { waiting: 'Waiting', sending: `${pct} %`, added: 'Added', failed: 'Not added' }[item.state]);
      setHidden(error, item.state !== 'failed');
      setText(errorText, item.error);
      setHidden(retry, !item.retry);
      setHidden(close, item.state === 'waiting' || item.state === 'sending');
    };
    return { li, update };
  }

  function renderUploads() {
    for (const [item, row] of uploadRows) {
      if (!uploads.items.includes(item)) {
        row.li.remove();
        uploadRows.delete(item);
      }
    }
    for (const item of uploads.items) {
      let row = uploadRows.get(item);
      if (!row) {
        row = uploadRow(item);
        uploadRows.set(item, row);
        uploadList.append(row.li);
      }
      row.update();
    }
    setHidden(uploadList, uploads.items.length === 0);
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
    const current = app.track?.id ?? '';
    for (const b of list.querySelectorAll<HTMLButtonElement>('button.track')) {
      toggleClass(b, 'current', b.dataset.id === current && current !== '');
      toggleClass(b, 'fresh', fresh.has(b.dataset.id ?? ''));
    }
    const free = app.freeSlot();
    for (const b of list.querySelectorAll<HTMLButtonElement>('button.add-slot')) {
      setHidden(b, !app.slotsShown);
      b.disabled = free < 0;
      b.title = free < 0 ? 'All 8 slots hold a track: drop this row on a slot to replace its track' : `Add to a new slot (slot ${free + 1}) and play it`;
    }
    // The list could not be loaded: said where the list would be, with a way to try again.
    setHidden(loadError, !(signedIn && loadFailure));
    setText(loadErrorText, loadFailure?.message ?? '');
    setHidden(loadRetry, loadFailure?.status === 401);
    let text = '';
    if (signedIn && !loadFailure && !loading && tracks.length === 0) text = search.value.trim() ? 'No track matches.' : 'The library is empty: drop audio files here to add them.';
    setText(empty, text);
    setHidden(dropZone, !signedIn);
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
