// Main-thread work of the page per plug-in tick, in Debian's Chromium at the
// plug-in window's default size (1180 x 760).
//
//   cd web && npm run build && node ../bench/page-draw.mjs [--seconds 10] [--dist DIR]
//
// The built page (web/dist) is served from a small local server. Every 60 ms a
// tick script like the plug-in's (both sources' spectra, the long window's
// bands, the long-term average and 384 scope points each, every band moving
// so the curves never settle) is evaluated in the page. Two figures per tick:
//   script: evaluating the tick plus every animation-frame callback until the
//           next tick (the page's own JavaScript and its canvas calls);
//   main thread: every task the renderer's main thread ran between two ticks
//           (script, style, layout, paint, garbage collection), from a
//           Chromium trace.
// Each is reported as median and 95th percentile over the run, for the
// default display and for everything on (1/3 octave smoothing, slope
// compensation, peak hold, the scope).

import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const distArg = process.argv.indexOf('--dist');
// Another build of the page (for comparing builds) with --dist DIR.
const dist = resolve(distArg > 0 ? process.argv[distArg + 1] : join(repo, 'web/dist'));
const { chromium } = createRequire(join(repo, 'web/package.json'))('playwright-core');

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const SECONDS = arg('seconds', 10);
const WARMUP_MS = 3000;
const VIEW = { width: 1180, height: 760 };

if (!existsSync(join(dist, 'index.html'))) {
  console.error('web/dist is missing: run "npm run build" in web/ first');
  process.exit(2);
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };
const server = createServer((req, res) => {
  const path = new URL(req.url, 'http://x').pathname;
  const file = normalize(join(dist, path === '/' ? 'index.html' : path));
  if (!file.startsWith(dist) || !existsSync(file)) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' }).end(readFileSync(file));
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const origin = `http://127.0.0.1:${server.address().port}`;

// Runs in the page: times each animation-frame callback, and drives ticks
// whose script text is built and evaluated the way the plug-in's is.
function pageSide() {
  const w = window;
  w.__frames = [];
  w.__ticks = [];
  const raf = w.requestAnimationFrame.bind(w);
  w.requestAnimationFrame = (cb) =>
    raf((t) => {
      const s = performance.now();
      cb(t);
      w.__frames.push([s, performance.now() - s]);
    });
  let n = 0;
  const list = (len, f, digits) => Array.from({ length: len }, (_, i) => f(i).toFixed(digits)).join(',');
  const source = (base, phase) => {
    const wobble = (i) => 3 * Math.sin(i * 0.21 + n * 0.9 + phase) + 2 * Math.sin(i * 0.05 - n * 0.37);
    const band = (i) => base - 3 * Math.log2(1 + i) + wobble(i);
    return (
      `spectrum:[${list(256, (i) => Math.round(band(i)), 0)}],lufs:-10.2,rms:-12.0,peak:-0.8,active:true,corr:${(0.6 + 0.3 * Math.sin(n * 0.1 + phase)).toFixed(2)},` +
      'corrLo:0.95,side:-11.0,sideLo:-25.0,bal:0.1,tp:-0.5,hitLo:-7.0,hitHi:-14.0,clip:0,bandPeak:[-5.0,-7.0,-12.0,-20.0],m:-9.0,s:-9.8,i:-10.4,lra:6.0,tpMax:-0.2,' +
      `hires:[${list(256, band, 1)}],ltas:[${list(256, (i) => base - 2 - 3 * Math.log2(1 + i) + 0.3 * Math.sin(n * 0.05), 1)}],ltasSec:${(n * 0.06).toFixed(1)},` +
      `scope:[${list(768, (k) => (k % 2 ? 0.2 : 0.6) * Math.sin((n * 384 + (k >> 1)) * (k % 2 ? 0.23 : 0.31) + phase), 3)}]`
    );
  };
  // The tick texts are made before the run, so making them is not measured.
  const texts = [];
  for (n = 1; n <= 64; n++) {
    texts.push(
      '(function(){window.BV_native=true;window.BV_enginePlaying=true;' +
        `window.BV_setPlayhead(${(n * 0.06).toFixed(4)});` +
        'window.BV_setHostGrid({valid:true,bpm:124,numerator:4,denominator:4,ppq:32,isPlaying:true});' +
        `window.BV_setAnalysis({ref:{${source(-18, 0)}},proj:{${source(-22, 1.3)}}});` +
        'window.BV_setLevelMatchState({mode:0,eligible:true,learned:false,haveSound:true,progress:0,refTrimDb:0,projTrimDb:0});' +
        'window.BV_setBypassed(false);var q=window.BV_cmdQueue||[];window.BV_cmdQueue=[];return JSON.stringify({cmds:q});})()',
    );
  }
  w.__startTicks = () =>
    setInterval(() => {
      const text = texts[n++ % texts.length];
      console.timeStamp('calyra-tick');
      const s = performance.now();
      (0, eval)(text);
      w.__ticks.push([s, performance.now() - s]);
    }, 60);
}

const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * (s.length - 1) + 0.5))];
};

/** Script time per tick: the tick itself plus the frame callbacks until the next one. */
function scriptPerTick(ticks, frames) {
  const out = [];
  for (let k = 0; k + 1 < ticks.length; k++) {
    const [t0, own] = ticks[k];
    const t1 = ticks[k + 1][0];
    out.push(own + frames.filter(([s]) => s >= t0 && s < t1).reduce((a, [, d]) => a + d, 0));
  }
  return out;
}

/** Main-thread task time per tick from a Chromium trace. */
function mainThreadPerTick(trace) {
  const events = JSON.parse(trace).traceEvents;
  const marks = events.filter((e) => e.name === 'TimeStamp' && e.args?.data?.message === 'calyra-tick');
  if (marks.length < 2) return [];
  const { pid, tid } = marks[0];
  // Top-level tasks only: newer builds nest "RunTask" inside the scheduler's own event.
  const taskName = events.some((e) => e.name === 'ThreadControllerImpl::RunTask') ? 'ThreadControllerImpl::RunTask' : 'RunTask';
  const tasks = events
    .filter((e) => e.pid === pid && e.tid === tid && e.ph === 'X' && e.name === taskName)
    .map((e) => [e.ts, e.dur ?? 0]);
  const times = marks.map((m) => m.ts).sort((a, b) => a - b);
  const out = [];
  for (let k = 0; k + 1 < times.length; k++) {
    // The task that evaluates the tick starts just before its mark.
    const from = times[k] - 2000;
    const to = times[k + 1] - 2000;
    out.push(tasks.filter(([ts]) => ts >= from && ts < to).reduce((a, [, d]) => a + d, 0) / 1000);
  }
  return out;
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run', '--disable-sync'],
});

async function scenario(name, setUp) {
  const page = await browser.newPage({ viewport: VIEW, deviceScaleFactor: 1 });
  await page.addInitScript(pageSide);
  await page.goto(`${origin}/?plugin=1`);
  await page.evaluate(() => window.__startTicks());
  await page.waitForTimeout(500);
  try {
    await setUp(page);
  } catch {
    // An older build given with --dist has no display choices.
    console.log(`${name}: not in this build of the page`);
    await page.close();
    return;
  }
  await page.waitForTimeout(WARMUP_MS);
  await browser.startTracing(page, { categories: ['toplevel', 'devtools.timeline', 'disabled-by-default-devtools.timeline'] });
  const from = await page.evaluate(() => performance.now());
  await page.waitForTimeout(SECONDS * 1000);
  const trace = (await browser.stopTracing()).toString();
  const { ticks, frames } = await page.evaluate(() => ({ ticks: window.__ticks, frames: window.__frames }));
  await page.close();
  const script = scriptPerTick(
    ticks.filter(([s]) => s >= from),
    frames,
  );
  const main = mainThreadPerTick(trace);
  const line = (what, xs) =>
    `  ${what.padEnd(12)} median ${quantile(xs, 0.5).toFixed(2)} ms, p95 ${quantile(xs, 0.95).toFixed(2)} ms, max ${Math.max(...xs).toFixed(2)} ms (${xs.length} ticks)`;
  console.log(`${name}:`);
  console.log(line('script', script));
  if (main.length) console.log(line('main thread', main));
  else console.log('  main thread: no tick marks in the trace');
}

try {
  console.log(`page draw at ${VIEW.width} x ${VIEW.height}, ${SECONDS} s of 60 ms ticks after ${WARMUP_MS / 1000} s warm-up, per tick:`);
  await scenario('default display (momentary, no smoothing, scope shown)', async () => {});
  await scenario('everything on (1/3 octave, +4.5 dB/oct, peak hold, pointer over the spectrum)', async (page) => {
    await page.getByLabel('Smoothing').selectOption('3', { timeout: 3000 });
    await page.getByLabel('Slope compensation').selectOption('4.5');
    await page.getByRole('button', { name: 'Peak hold' }).click();
    const c = await page.locator('canvas.spectrum').boundingBox();
    await page.mouse.move(c.x + c.width * 0.4, c.y + c.height * 0.3);
  });
} finally {
  await browser.close();
  server.close();
}
