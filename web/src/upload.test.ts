import { describe, expect, it, vi } from 'vitest';
import { MAX_UPLOAD_BYTES, type NamedFile, type UploadAnswer, type UploadRequest, Uploads, sendFile, uploadAnswer } from './upload';

const TRACK = { id: 'u1', title: 'Mix v3', artist: '', album: '', duration: 12.5, sampleRate: 48000, channels: 2, format: 'WAV', url: '/api/track?id=u1', raw: '', art: '' };
const refusal = (error: string) => JSON.stringify({ ok: false, error });

describe('the service\'s answer to an upload', () => {
  it.each<[string, number, string, Partial<UploadAnswer> & { ok: boolean }]>([
    ['added', 201, JSON.stringify({ ok: true, track: TRACK }), { ok: true, track: TRACK }],
    ['added, but no track in the answer', 201, JSON.stringify({ ok: true }), { ok: false, retry: false }],
    ['added, with an answer that is not JSON', 201, 'OK', { ok: false, retry: false }],
    ['a bad request, in the service\'s words', 400, refusal('The upload needs the file\'s name.'), { ok: false, status: 400, error: 'The upload needs the file\'s name.', retry: false }],
    ['signed out: sign in, then again', 401, refusal('Sign in to add files to the library.'), { ok: false, status: 401, error: 'Sign in to add files to the library.', retry: true }],
    ['too large', 413, refusal('Files up to 500 MB can be added.'), { ok: false, status: 413, error: 'Files up to 500 MB can be added.', retry: false }],
    ['not audio', 415, refusal('Only WAV, AIFF, FLAC, Ogg Vorbis and MP3 files can be added.'), { ok: false, status: 415, retry: false }],
    ['the service failed: again may help', 500, refusal('The disk is full.'), { ok: false, status: 500, error: 'The disk is full.', retry: true }],
    ['a refusal without a sentence', 415, '', { ok: false, error: 'The library cannot read this file as audio.' }],
    ['a service without the endpoint', 404, '<html>Not found</html>', { ok: false, status: 404, error: expect.stringContaining('cannot take files'), retry: false }],
    ['busy', 503, refusal('Other uploads are still running; try again when one has finished.'), { ok: false, retry: true }],
    ['no answer at all', 0, '', { ok: false, status: 0, error: 'The service did not answer.', retry: true }],
    ['something else', 418, '', { ok: false, error: 'The service answered 418.', retry: false }],
  ])('%s (%i)', (_what, status, body, expected) => {
    expect(uploadAnswer(status, body)).toMatchObject(expected);
  });
});

/** A stand-in for XMLHttpRequest that records what is sent and answers when told. */
class FakeRequest implements UploadRequest {
  static made: FakeRequest[] = [];
  method = '';
  url = '';
  headers: Record<string, string> = {};
  body: Blob | null = null;
  status = 0;
  responseText = '';
  upload: UploadRequest['upload'] = { onprogress: null };
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  onabort: (() => void) | null = null;
  constructor() {
    FakeRequest.made.push(this);
  }
  open(method: string, url: string) {
    this.method = method;
    this.url = url;
  }
  setRequestHeader(name: string, value: string) {
    this.headers[name] = value;
  }
  send(body: Blob) {
    this.body = body;
  }
  abort() {
    this.onabort?.();
  }
  answer(status: number, text: string) {
    this.status = status;
    this.responseText = text;
    this.onload?.();
  }
}

const file = (name: string, size = 4): NamedFile => Object.assign(new Blob([new Uint8Array(size)]), { name });

describe('sending a file', () => {
  it('posts its bytes under its name with the token in the header, and reports progress', async () => {
    FakeRequest.made = [];
    const progress: number[] = [];
    const f = file('Mix #3 & final ä.wav');
    const done = sendFile(f, 'tok', (p) => progress.push(p), () => new FakeRequest());
    const req = FakeRequest.made[0];
    expect([req.method, req.url]).toEqual(['POST', '/api/library/upload?name=Mix%20%233%20%26%20final%20%C3%A4.wav']);
    expect(req.headers).toEqual({ 'Content-Type': 'application/octet-stream', Authorization: 'Bearer tok' });
    expect(req.body).toBe(f);
    req.upload.onprogress?.({ loaded: 1, total: 4, lengthComputable: true });
    req.upload.onprogress?.({ loaded: 4, total: 4, lengthComputable: true });
    req.answer(201, JSON.stringify({ ok: true, track: TRACK }));
    expect(await done).toMatchObject({ ok: true, track: { id: 'u1' } });
    expect(progress).toEqual([0.25, 1]);
  });

  it('a request that never reached the service says so', async () => {
    FakeRequest.made = [];
    const done = sendFile(file('a.wav'), 'tok', () => {}, () => new FakeRequest());
    FakeRequest.made[0].onerror?.();
    expect(await done).toMatchObject({ ok: false, error: 'The service did not answer.', retry: true });
  });
});

describe('the files the user adds', () => {
  function queue(token = 'tok') {
    const pending: { name: string; token: string; resolve: (a: UploadAnswer) => void }[] = [];
    const send = vi.fn(
      (f: NamedFile, t: string) =>
        new Promise<UploadAnswer>((resolve) => {
          pending.push({ name: f.name, token: t, resolve });
        }),
    );
    let current = token;
    const uploads = new Uploads(() => current, send);
    uploads.onRefused = (t) => {
      if (t === current) current = '';
    };
    const settle = () => new Promise((r) => setTimeout(r, 0));
    return { uploads, pending, send, settle };
  }

  it('go one at a time; a file over 500 MB is refused without sending it', async () => {
    const { uploads, pending, settle } = queue();
    const added = vi.fn();
    uploads.onAdded = added;
    uploads.add([file('a.wav')]);
    // More dropped while the first is on its way.
    uploads.add([Object.defineProperty(file('huge.wav'), 'size', { value: MAX_UPLOAD_BYTES + 1 }), file('b.flac')]);
    expect(pending.map((p) => p.name)).toEqual(['a.wav']);
    expect(uploads.items.map((i) => i.state)).toEqual(['sending', 'failed', 'waiting']);
    expect(uploads.items[1].error).toContain('larger than 500 MB');
    pending[0].resolve({ ok: true, track: { ...TRACK, id: 'a' } });
    await settle();
    expect(pending.map((p) => p.name)).toEqual(['a.wav', 'b.flac']);
    expect(added.mock.calls[0][0].id).toBe('a');
    pending[1].resolve({ ok: false, status: 500, error: 'The disk is full.', retry: true });
    await settle();
    expect(uploads.items.map((i) => [i.state, i.error])).toEqual([
      ['added', ''],
      ['failed', 'This file is larger than 500 MB, the most the library takes.'],
      ['failed', 'The disk is full.'],
    ]);
    uploads.retry(uploads.items[2]);
    uploads.retry(uploads.items[1]); // nothing to gain
    await settle();
    expect(pending.map((p) => p.name)).toEqual(['a.wav', 'b.flac', 'b.flac']);
  });

  it('a refused token signs out and the files after it are not sent with it', async () => {
    const { uploads, pending, settle } = queue();
    uploads.add([file('a.wav'), file('b.wav')]);
    pending[0].resolve({ ok: false, status: 401, error: 'Sign in to add files to the library.', retry: true });
    await settle();
    expect(pending).toHaveLength(1);
    expect(uploads.items.map((i) => [i.state, i.retry])).toEqual([
      ['failed', true],
      ['failed', true],
    ]);
  });
});
