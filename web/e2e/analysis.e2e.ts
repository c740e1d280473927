// The analysis view inside the plug-in, fed with the plug-in's own tick
// scripts: every panel inside the window at the smallest, the default and the
// largest size, "+ Split" staying put, and the hover read-out reading the
// tick's own numbers under each display choice.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { runInNewContext } from 'node:vm';
import type { Browser, Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { bandFreq, formatReadoutHz, smooth } from '../src/ui/curves';
import { PLOT_INSET } from '../src/ui/spectrum';
import { NativeStandIn, type Service, findTickgen, makeTickScripts, webDir, withServiceAndBrowser } from './harness';

const SIZES = [
  { width: 720, height: 480 },
  { width: 1180, height: 760 },
  { width: 2600, height: 1700 },
];
// Either side of the layout's steps (narrow, library drawer, larger text), without screenshots.
const BETWEEN = [
  { width: 761, height: 520 },
  { width: 1001, height: 620 },
  { width: 1700, height: 1050 },
];
const shotDir = join(webDir, 'e2e/screenshots');

type Source = { spectrum: number[]; hires?: number[]; ltas?: number[]; ltasSec?: number; scope?: number[] };

/** The analysis a tick script hands the page, read by running it against a stand-in window. */
function analysisOf(script: string): { ref: Source; proj: Source } {
  let got: { ref: Source; proj: Source } | null = null;
  const win = { BV_setAnalysis: (a: typeof got) => (got = a), BV_cmdQueue: [] };
  runInNewContext(script, { window: win, JSON, String });
  if (!got) throw new Error('the tick script carries no analysis');
  return got;
}

const DETAIL = /,(hires|ltas|scope):\[[^\]]*\]|,ltasSec:[-\d.]+/g;

/** The tick without the detail the page asks for, as an older plug-in sends it. */
const withoutDetail = (script: string) => script.replace(DETAIL, '');

/** The tick with detail: as the plug-in sends it, or, from a builder that does
 *  not write detail yet, with plausible detail put in after each spectrum. */
function withDetail(script: string): string {
  if (script.includes('hires:[')) return script;
  let n = 0;
  return script.replace(/spectrum:\[([^\]]*)\]/g, (whole, list: string) => {
    const bands = list.split(',').map(Number);
    const hires = bands.map((v, i) => (i === 40 || i === 120 ? v + 6 : v).toFixed(1));
    const ltas = bands.map((v) => (v - 2).toFixed(1));
    const scope = Array.from({ length: 384 }, (_, i) => [0.5 * Math.sin(i * 0.37), (n ? 0.3 : 0.1) * Math.sin(i * 0.6)].map((x) => x.toFixed(3))).flat();
    n++;
    return `${whole},hires:[${hires}],ltas:[${ltas}],ltasSec:${n ? 41.2 : 93.4},scope:[${scope}]`;
  });
}

let service: Service;
let browser: Browser;

withServiceAndBrowser((s, b) => {
  service = s;
  browser = b;
});

const tickgen = findTickgen();
const skipWhy = tickgen ? '' : " (skipped: calyra-tickgen, which writes the plug-in's own tick scripts, is not built)";

async function pluginPage(size: { width: number; height: number }) {
  const page = await browser.newPage({ viewport: size });
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => {
    if (/Content Security Policy/i.test(m.text())) errors.push(m.text());
  });
  await page.goto(`${service.origin}/?plugin=1`, { timeout: 15_000 });
  const scripts = makeTickScripts();
  const playing = scripts['playing-analysis'];
  const ticks = { ...scripts, detail: withDetail(playing), plain: withoutDetail(playing) };
  const native = new NativeStandIn(page, ticks);
  return { page, native, errors, ticks };
}

/** Whether the element's box lies wholly inside the window. */
async function inside(page: Page, what: Locator, name: string) {
  const box = await what.boundingBox();
  const view = page.viewportSize()!;
  expect(box, `${name} is shown`).not.toBeNull();
  const b = box!;
  expect(b.width, `${name} has width`).toBeGreaterThan(0);
  expect(b.height, `${name} has height`).toBeGreaterThan(0);
  expect([b.x >= 0, b.y >= 0, b.x + b.width <= view.width + 0.5, b.y + b.height <= view.height + 0.5], `${name} inside the window: ${JSON.stringify(b)}`).toEqual([
    true,
    true,
    true,
    true,
  ]);
  return b;
}

/** Points the pointer at band `i` of the spectrum. */
async function hoverBand(page: Page, i: number) {
  const c = (await page.locator('canvas.spectrum').boundingBox())!;
  const w = c.width - PLOT_INSET.left - PLOT_INSET.right;
  await page.mouse.move(c.x + PLOT_INSET.left + (i / 255) * w, c.y + c.height * 0.3);
}

const readout = (page: Page) => page.locator('.spectrum-readout').textContent();

describe.skipIf(!tickgen)(`the analysis view inside the plug-in${skipWhy}`, () => {
  it.each([...SIZES, ...BETWEEN])('at $width x $height every panel is inside the window, the meters scroll, and "+ Split" stays put', async (size) => {
    const { page, native, errors } = await pluginPage(size);
    // Asked for once the page has seen the plug-in's first tick.
    expect(await native.untilCommand('detail', 'analysisDetail')).toEqual({ type: 'analysisDetail', hires: true, ltasSeconds: 0, scope: true });

    for (const [sel, name] of [
      ['.spectrum-box', 'the spectrum'],
      ['.spectrum-readout', 'the read-out'],
      ['.view-row', 'the display choices'],
      ['.aids', 'the listening aids'],
      ['canvas.scope', 'the vectorscope'],
      ['canvas.corr-history', 'the correlation history'],
      ['.meters', 'the meter table'],
      ['.transport .time', 'the time read-out'],
      ['.band-row', 'the band row'],
    ] as const) {
      await inside(page, page.locator(sel), name);
    }
    for (const control of await page.locator('.view-row > *, .aids > *, .band-row > button, .monitor > *, .transport-controls > *').all()) {
      if (await control.isVisible()) await inside(page, control, `control "${await control.textContent()}"`);
    }
    // The spectrum and the scope are large enough to read.
    const plot = (await page.locator('canvas.spectrum').boundingBox())!;
    expect(plot.height).toBeGreaterThanOrEqual(150);
    expect(plot.width).toBeGreaterThanOrEqual(400);
    expect((await page.locator('canvas.scope').boundingBox())!.height).toBeGreaterThanOrEqual(90);

    // Every meter row can be reached: the table scrolls rather than cutting rows off.
    const table = await inside(page, page.locator('.meters'), 'the meter table');
    for (const label of ['High hits', 'Band 4 peak']) {
      const row = page.locator('.meter-row', { hasText: label });
      await row.scrollIntoViewIfNeeded();
      const r = (await row.boundingBox())!;
      expect(r.y + r.height, `${label} reachable`).toBeLessThanOrEqual(table.y + table.height + 1);
      expect(r.y, `${label} reachable`).toBeGreaterThanOrEqual(table.y - 1);
    }

    // "+ Split" where it was, however many bands there are now.
    const split = page.getByRole('button', { name: '+ Split' });
    const places = [await inside(page, split, '+ Split')];
    for (let n = 0; n < 3; n++) {
      await split.click();
      await native.tick('detail');
      places.push(await inside(page, split, '+ Split'));
    }
    expect(await page.locator('button.band').count()).toBe(4);
    expect(places.map((b) => [b.x, b.y])).toEqual(Array(4).fill([places[0].x, places[0].y]));
    await inside(page, page.getByRole('button', { name: 'Unsolo' }), 'Unsolo');

    // What the screenshot shows: the read-out over the reference's peak, the
    // difference below, both scopes.
    await page.getByRole('button', { name: 'Peak hold' }).click();
    await native.tick('detail');
    await hoverBand(page, 40);
    await native.tick('detail');
    await expect.poll(() => readout(page)).toContain(formatReadoutHz(bandFreq(40)));
    await page.waitForTimeout(400); // the curves glide to the tick's values
    if (SIZES.includes(size)) {
      mkdirSync(shotDir, { recursive: true });
      await page.screenshot({ path: join(shotDir, `analysis-${size.width}x${size.height}.png`), animations: 'disabled' });
    }
    expect(errors).toEqual([]);
    await page.close();
  });

  it("the hover read-out gives the frequency, both sources' levels and their difference from the tick, under each display choice", async () => {
    const { page, native, errors, ticks } = await pluginPage(SIZES[1]);
    const detail = analysisOf(ticks.detail);
    const plain = analysisOf(ticks.plain);
    expect(detail.ref.hires).toHaveLength(256);
    expect(plain.ref.hires).toBeUndefined();
    await native.tick('detail');
    await native.tick('detail');

    const dB = (text: string | null) => Number((text ?? '').replace('\u2212', '-').replace(/[^-\d.]/g, ''));
    const read = async () => ({
      hz: await page.locator('.ro-hz').textContent(),
      ref: dB(await page.locator('.ro-ref').textContent()),
      proj: dB(await page.locator('.ro-proj').textContent()),
      delta: dB(await page.locator('.ro-delta').textContent()),
    });
    const tilt = (slope: number, band: number) => slope * Math.log2(bandFreq(band) / 1000);
    const choose = (label: string, value: string) => page.getByLabel(label).selectOption(value);
    const steps: [string, string, number, () => Promise<unknown>, (b: number) => [number, number]][] = [
      ["momentary: the long window's bands, at the reference's peak", 'detail', 40, async () => {}, (b) => [detail.ref.hires![b], detail.proj.hires![b]]],
      ["at the project's peak", 'detail', 120, async () => {}, (b) => [detail.ref.hires![b], detail.proj.hires![b]]],
      ['smoothed over 1/3 octave', 'detail', 40, () => choose('Smoothing', '3'), (b) => [smooth(detail.ref.hires!, 3)[b], smooth(detail.proj.hires!, 3)[b]]],
      [
        'slope compensation +4.5 dB/oct',
        'detail',
        220,
        async () => {
          await choose('Smoothing', '0');
          await choose('Slope compensation', '4.5');
        },
        (b) => [detail.ref.hires![b] + tilt(4.5, b), detail.proj.hires![b] + tilt(4.5, b)],
      ],
      ['the long-term average', 'detail', 100, () => page.getByRole('button', { name: 'Average' }).click(), (b) => [detail.ref.ltas![b] + tilt(4.5, b), detail.proj.ltas![b] + tilt(4.5, b)]],
      [
        'an older plug-in: the standard spectrum',
        'plain',
        40,
        async () => {
          await choose('Slope compensation', '0');
          await page.getByRole('button', { name: 'Momentary' }).click();
        },
        (b) => [plain.ref.spectrum[b], plain.proj.spectrum[b]],
      ],
    ];
    for (const [what, state, band, act, levels] of steps) {
      await act();
      await native.tick(state);
      await hoverBand(page, band);
      const [ref, proj] = levels(band);
      await expect.poll(() => page.locator('.ro-hz').textContent(), { message: what }).toBe(formatReadoutHz(bandFreq(band)));
      const got = await read();
      const off = [got.ref - ref, got.proj - proj, got.delta - (ref - proj)].map((x) => Math.abs(x) <= 0.051);
      expect({ what, got, off }).toEqual({ what, got, off: [true, true, true] });
    }

    // How much audio each average holds is shown beside its window.
    await page.getByRole('button', { name: 'Average' }).click();
    await native.tick('detail');
    await expect.poll(() => page.locator('.averaged').textContent()).toBe(`${detail.ref.ltasSec!.toFixed(1)} s${detail.proj.ltasSec!.toFixed(1)} s`);
    await page.getByRole('button', { name: 'Momentary' }).click();

    // The average from an older plug-in: the page says so and shows the momentary spectrum.
    await page.getByRole('button', { name: 'Average' }).click();
    await native.tick('plain');
    await expect.poll(() => page.locator('.spectrum-note').textContent()).toContain('no long-term average');
    await hoverBand(page, 40);
    await expect.poll(async () => (await read()).ref).toBeCloseTo(plain.ref.spectrum[40], 1);

    // The vectorscope draws both sources' points in their colours, and none without scope data.
    const scopeColours = () =>
      page.evaluate(() => {
        const c = document.querySelector('canvas.scope') as HTMLCanvasElement;
        const d = c.getContext('2d')!.getImageData(0, 0, c.width, c.height).data;
        let ref = 0;
        let proj = 0;
        for (let i = 0; i < d.length; i += 4) {
          if (d[i] > 150 && d[i + 1] > 100 && d[i + 2] < 90) ref++;
          if (d[i] < 100 && d[i + 1] > 130 && d[i + 2] > 150) proj++;
        }
        return { ref, proj };
      });
    const none = await scopeColours();
    await native.tick('detail');
    await expect.poll(async () => (await scopeColours()).ref - none.ref).toBeGreaterThan(100);
    const drawn = await scopeColours();
    expect(drawn.proj - none.proj).toBeGreaterThan(100);

    // Splits still drag on the plot, and a click there still solos a band.
    await page.getByRole('button', { name: '+ Split' }).click();
    await native.tick('detail');
    const c = (await page.locator('canvas.spectrum').boundingBox())!;
    const xAt = (f: number) => c.x + PLOT_INSET.left + (Math.log(f / 20) / Math.log(1000)) * (c.width - PLOT_INSET.left - PLOT_INSET.right);
    const from = native.replies.length;
    await page.mouse.move(xAt(632), c.y + 40);
    await page.mouse.down();
    await page.mouse.move(xAt(800), c.y + 40, { steps: 3 });
    await page.mouse.move(xAt(1000), c.y + 40, { steps: 3 });
    await page.mouse.up();
    await page.mouse.click(xAt(100), c.y + 60);
    await native.tick('detail');
    const cmds = native.commandsSince(from);
    const bands = cmds.filter((x) => x.type === 'setBands').at(-1)?.freqs as number[];
    expect(bands).toHaveLength(1);
    expect(bands[0]).toBeGreaterThan(960);
    expect(bands[0]).toBeLessThan(1040);
    expect(cmds.filter((x) => x.type === 'setSolo').at(-1)).toEqual({ type: 'setSolo', bands: [0] });
    expect(errors).toEqual([]);
    await page.close();
  });
});
