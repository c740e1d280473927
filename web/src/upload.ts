// Adding the user's own files to the library: each file's bytes are the body
// of one POST to the service, with the token in the Authorization header.
// Files go one at a time (the service takes only a few at once), each with
// its progress and, when it fails, the service's own sentence for it.

import { type LibraryTrack, libraryTrack } from './api';

/** The largest file the library takes. */
export const MAX_UPLOAD_BYTES = 500 * 1024 * 1024;

export type UploadAnswer =
  | { ok: true; track: LibraryTrack }
  | { ok: false; status: number; error: string; retry: boolean };

// What each refusal means when the service gave no sentence of its own, and
// whether sending the file again can help.
const REFUSALS: Record<number, { error: string; retry: boolean }> = {
  0: { error: 'The service did not answer.', retry: true },
  400: { error: 'The service did not take the file.', retry: false },
  401: { error: 'Sign in to add files to the library.', retry: true },
  404: { error: 'This service cannot take files yet; update it to add files to the library.', retry: false },
  408: { error: 'The upload stalled; nothing was saved.', retry: true },
  413: { error: 'The file is larger than 500 MB, the most the library takes.', retry: false },
  415: { error: 'The library cannot read this file as audio.', retry: false },
  500: { error: 'The service could not store the file.', retry: true },
  503: { error: 'The service is busy; try again in a moment.', retry: true },
};

/** Reads the service's answer to one upload. */
export function uploadAnswer(status: number, text: string): UploadAnswer {
  let body: Record<string, unknown> = {};
  try {
    const parsed: unknown = JSON.parse(text);
    if (typeof parsed === 'object' && parsed !== null) body = parsed as Record<string, unknown>;
  } catch {
    // An answer without JSON (a proxy's page, a cut connection) reads by its status.
  }
  if (status >= 200 && status < 300) {
    const track = body.ok === true ? libraryTrack(body.track) : null;
    if (track?.id) return { ok: true, track };
    // Stored, perhaps: sending it again could store it twice.
    return { ok: false, status, error: 'The file was sent, but the service\u2019s answer could not be read; search the library for it.', retry: false };
  }
  const known = REFUSALS[status] ?? { error: `The service answered ${status}.`, retry: status >= 500 };
  const own = typeof body.error === 'string' && body.error.trim() !== '' ? body.error.trim() : '';
  return { ok: false, status, error: own || known.error, retry: known.retry };
}

/** The part of XMLHttpRequest an upload uses. */
export interface UploadRequest {
  open(method: string, url: string): void;
  setRequestHeader(name: string, value: string): void;
  send(body: Blob): void;
  abort(): void;
  readonly status: number;
  readonly responseText: string;
  readonly upload: { onprogress: ((e: { loaded: number; total: number; lengthComputable: boolean }) => void) | null };
  onload: (() => void) | null;
  onerror: (() => void) | null;
  onabort: (() => void) | null;
}

export interface NamedFile extends Blob {
  readonly name: string;
}

/** Sends one file; progress as a fraction of its bytes. */
export function sendFile(
  file: NamedFile,
  token: string,
  onProgress: (fraction: number) => void,
  makeRequest: () => UploadRequest = () => new XMLHttpRequest() as unknown as UploadRequest,
): Promise<UploadAnswer> {
  return new Promise((resolve) => {
    const req = makeRequest();
    req.open('POST', `/api/library/upload?name=${encodeURIComponent(file.name)}`);
    req.setRequestHeader('Content-Type', 'application/octet-stream');
    if (token) req.setRequestHeader('Authorization', `Bearer ${token}`);
    req.upload.onprogress = (e) => {
      if (e.lengthComputable && e.total > 0) onProgress(Math.min(1, e.loaded / e.total));
    };
    req.onload = () => resolve(uploadAnswer(req.status, req.responseText));
    req.onerror = () => resolve(uploadAnswer(0, ''));
    req.onabort = () => resolve({ ok: false, status: 0, error: 'The upload was stopped.', retry: true });
    req.send(file);
  });
}

export interface UploadItem {
  readonly id: number;
  readonly file: NamedFile;
  state: 'waiting' | 'sending' | 'added' | 'failed';
  progress: number; // 0..1 while sending
  error: string;
  retry: boolean; // whether sending it again can help
}

/** The files the user added, sent one after another. */
export class Uploads {
  items: UploadItem[] = [];
  onChange: () => void = () => {};
  /** A file went into the library. */
  onAdded: (track: LibraryTrack, item: UploadItem) => void = () => {};
  /** The service refused the token (401). */
  onRefused: (token: string) => void = () => {};
  private serial = 0;
  private busy = false;

  constructor(
    private readonly token: () => string,
    private readonly send: typeof sendFile = sendFile,
  ) {}

  add(files: Iterable<NamedFile>): void {
    for (const file of files) {
      const item: UploadItem = { id: ++this.serial, file, state: 'waiting', progress: 0, error: '', retry: false };
      if (file.size > MAX_UPLOAD_BYTES) {
        // Said at once, without sending 500 MB to hear it.
        item.state = 'failed';
        item.error = 'This file is larger than 500 MB, the most the library takes.';
      }
      this.items.push(item);
    }
    this.onChange();
    void this.pump();
  }

  retry(item: UploadItem): void {
    if (item.state !== 'failed' || !item.retry) return;
    Object.assign(item, { state: 'waiting', progress: 0, error: '', retry: false });
    this.onChange();
    void this.pump();
  }

  dismiss(item: UploadItem): void {
    if (item.state === 'sending' || item.state === 'waiting') return;
    this.items = this.items.filter((i) => i !== item);
    this.onChange();
  }

  private async pump(): Promise<void> {
    if (this.busy) return;
    this.busy = true;
    try {
      for (let item = this.next(); item; item = this.next()) {
        const token = this.token();
        if (!token) {
          Object.assign(item, { state: 'failed', error: REFUSALS[401].error, retry: true });
          this.onChange();
          continue;
        }
        item.state = 'sending';
        this.onChange();
        const answer = await this.send(item.file, token, (f) => {
          item.progress = f;
          this.onChange();
        });
        if (answer.ok) {
          Object.assign(item, { state: 'added', progress: 1 });
          this.onAdded(answer.track, item);
        } else {
          Object.assign(item, { state: 'failed', error: answer.error, retry: answer.retry });
          if (answer.status === 401) this.onRefused(token);
        }
        this.onChange();
      }
    } finally {
      this.busy = false;
    }
  }

  private next(): UploadItem | undefined {
    return this.items.find((i) => i.state === 'waiting');
  }
}
