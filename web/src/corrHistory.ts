// Each tick's correlation of both sources over the last few seconds, for the
// history under the vectorscope. Kept by the page as the ticks arrive, whether
// or not the history is on screen.

export const CORR_HISTORY_MS = 10_000;

export class CorrelationHistory {
  readonly times: number[] = [];
  readonly ref: number[] = [];
  readonly proj: number[] = [];

  constructor(readonly spanMs = CORR_HISTORY_MS) {}

  push(timeMs: number, ref: number, proj: number): void {
    this.times.push(timeMs);
    this.ref.push(ref);
    this.proj.push(proj);
    let old = 0;
    while (old < this.times.length && this.times[old] < timeMs - this.spanMs) old++;
    if (old > 0) {
      this.times.splice(0, old);
      this.ref.splice(0, old);
      this.proj.splice(0, old);
    }
  }

  clear(): void {
    this.times.length = 0;
    this.ref.length = 0;
    this.proj.length = 0;
  }
}
