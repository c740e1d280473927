// Listening in an ordinary browser, where no plug-in plays the reference: an
// audio element fed from the service (fetched with the token in a header).

import { fetchObjectUrl } from './api';
import type { TrackRef } from './state/settings';

export class Preview {
  onChange: () => void = () => {};
  loop = { a: 0, b: 0, on: true };
  error = '';
  private audio: HTMLAudioElement | null = null;
  private objectUrl = '';
  private loadSerial = 0;
  private raf = 0;
  private volume = 1;

  get playing(): boolean {
    return !!this.audio && !this.audio.paused;
  }

  /** Whether a track's audio is loaded. */
  get ready(): boolean {
    return this.objectUrl !== '';
  }

  get position(): number {
    return this.audio?.currentTime ?? 0;
  }

  set gain(g: number) {
    // An audio element cannot boost; above unity it plays at full scale.
    this.volume = Math.min(1, Math.max(0, g));
    if (this.audio) this.audio.volume = this.volume;
  }

  async load(track: TrackRef, token: string, autoplay: boolean): Promise<void> {
    const serial = ++this.loadSerial;
    this.stop();
    this.error = '';
    if (!track.id) return;
    try {
      const url = await fetchObjectUrl(`/api/track?id=${encodeURIComponent(track.id)}`, token);
      if (serial !== this.loadSerial) {
        URL.revokeObjectURL(url);
        return;
      }
      if (this.objectUrl) URL.revokeObjectURL(this.objectUrl);
      this.objectUrl = url;
      const audio = this.audio ?? new Audio();
      this.audio = audio;
      audio.volume = this.volume;
      audio.src = url;
      audio.onplay = audio.onpause = audio.onended = () => this.onChange();
      if (autoplay) this.play(0);
    } catch (e) {
      if (serial === this.loadSerial) this.error = (e as Error).message;
    }
    this.onChange();
  }

  play(start: number): void {
    if (!this.audio) return;
    this.audio.currentTime = start;
    void this.audio.play().catch((e: Error) => {
      this.error = `The browser did not start playback (${e.message}).`;
      this.onChange();
    });
    this.follow();
  }

  seek(sec: number): void {
    if (this.audio) this.audio.currentTime = sec;
  }

  stop(): void {
    this.audio?.pause();
    cancelAnimationFrame(this.raf);
  }

  /** Keeps the loop region while playing and reports the position. */
  private follow(): void {
    cancelAnimationFrame(this.raf);
    const step = () => {
      const a = this.audio;
      if (!a || a.paused) return;
      const { a: la, b: lb, on } = this.loop;
      const end = lb > la ? lb : a.duration || Infinity;
      if (on && a.currentTime >= end - 0.01) a.currentTime = la;
      else if (!on && lb > la && a.currentTime >= lb) a.pause();
      this.onChange();
      this.raf = requestAnimationFrame(step);
    };
    this.raf = requestAnimationFrame(step);
  }
}
