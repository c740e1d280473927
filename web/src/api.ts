// The service's library endpoints. The token travels in the Authorization
// header only, never in an address the page builds, so it cannot end up in
// the history, a log line or a copied link.

export interface LibraryTrack {
  id: string;
  title: string;
  artist: string;
  album: string;
  duration: number;
  sampleRate: number;
  channels: number;
  format: string;
  url: string;
  raw: string;
  art: string;
}

export class ApiError extends Error {
  constructor(
    message: string,
    readonly status: number,
  ) {
    super(message);
  }
}

const str = (v: unknown) => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');
const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

async function request(path: string, token: string, init: RequestInit = {}): Promise<Response> {
  const headers = new Headers(init.headers);
  if (token) headers.set('Authorization', `Bearer ${token}`);
  let res: Response;
  try {
    res = await fetch(path, { ...init, headers, cache: 'no-store' });
  } catch {
    throw new ApiError('The service did not answer.', 0);
  }
  if (res.status === 401) throw new ApiError('Sign in with the access code to reach the library.', 401);
  if (!res.ok) throw new ApiError(`The service answered ${res.status}.`, res.status);
  return res;
}

export async function listTracks(token: string, query: string, signal?: AbortSignal): Promise<LibraryTrack[]> {
  const q = query.trim() ? `?q=${encodeURIComponent(query.trim())}` : '';
  const res = await request(`/api/tracks${q}`, token, { signal });
  const body: unknown = await res.json();
  const list = (body as { tracks?: unknown })?.tracks;
  if (!Array.isArray(list)) return [];
  return list.map(libraryTrack);
}

/** One track as the service lists it. */
export function libraryTrack(v: unknown): LibraryTrack {
  const t = (typeof v === 'object' && v !== null ? v : {}) as Record<string, unknown>;
  return {
    id: str(t.id),
    title: str(t.title),
    artist: str(t.artist),
    album: str(t.album),
    duration: num(t.duration),
    sampleRate: num(t.sampleRate),
    channels: num(t.channels),
    format: str(t.format),
    url: str(t.url),
    raw: str(t.raw),
    art: str(t.art),
  };
}

export interface ServiceInfo {
  /** Where the service keeps the access code, on the computer it runs on. */
  accessCodeFile: string;
}

/** What the service tells anyone who asks (no token needed). */
export async function serviceInfo(): Promise<ServiceInfo> {
  try {
    const res = await fetch('/api/health', { cache: 'no-store' });
    const body = (await res.json()) as { accessCodeFile?: unknown };
    return { accessCodeFile: str(body?.accessCodeFile) };
  } catch {
    return { accessCodeFile: '' };
  }
}

export async function login(code: string): Promise<string> {
  const res = await fetch('/api/login', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ code }),
    cache: 'no-store',
  }).catch(() => {
    throw new ApiError('The service did not answer.', 0);
  });
  if (res.status === 401 || res.status === 403) throw new ApiError('That access code was not accepted.', res.status);
  if (!res.ok) throw new ApiError(`The service answered ${res.status}.`, res.status);
  const token = str(((await res.json()) as { token?: unknown })?.token);
  if (!token) throw new ApiError('The service sent no token.', res.status);
  return token;
}

export async function logout(token: string): Promise<void> {
  await request('/api/logout', token, { method: 'POST', body: '' }).catch(() => undefined);
}

/** A protected file (cover, audio) as an object URL the page can show or play. */
export async function fetchObjectUrl(path: string, token: string, signal?: AbortSignal): Promise<string> {
  const res = await request(path, token, { signal });
  return URL.createObjectURL(await res.blob());
}
