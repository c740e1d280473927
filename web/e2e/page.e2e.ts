import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { NativeStandIn, type Service, findTickgen, makeTickScripts, screenshot, startService, withServiceAndBrowser } from './harness';

const SIZES = [
  { width: 1180, height: 716 }, // the plug-in window at its default size, above the drag strip
  { width: 720, height: 436 }, // the smallest window
  { width: 2600, height: 1656 }, // the largest
];

let service: Service;
let browser: Browser;

withServiceAndBrowser((s, b) => {
  service = s;
  browser = b;
});

async function openPage(path: string, size = SIZES[0], origin = service.origin): Promise<Page> {
  const page = await browser.newPage({ viewport: size });
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  // Anything the page's Content-Security-Policy blocks counts as an error: the
  // page must work entirely within it.
  page.on('console', (m) => {
    if (/Content Security Policy/i.test(m.text())) errors.push(m.text());
  });
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) => {
      console.error(`Content Security Policy violation: ${e.violatedDirective} ${e.blockedURI}`);
    });
  });
  (page as Page & { errors: string[] }).errors = errors;
  const res = await page.goto(origin + path, { timeout: 15_000 });
  expect(res?.headers()['content-security-policy']).toContain("script-src 'self'");
  return page;
}

const pageErrors = (page: Page) => (page as Page & { errors: string[] }).errors;

async function signIn(page: Page, code: string) {
  await page.getByLabel('Access code').fill(code);
  await page.getByRole('button', { name: 'Sign in' }).click();
}

describe('in an ordinary browser', () => {
  it('signs in, lists the library with lengths, and says the analysis needs the plug-in', async () => {
    const page = await openPage('/');
    await expect.poll(() => page.locator('.spectrum-note').textContent()).toContain('needs the plug-in');

    // The form says where the code is kept.
    await expect.poll(() => page.locator('.signin-where').textContent()).toContain(service.accessCodeFile);
    await signIn(page, 'not-the-code');
    await expect.poll(() => page.locator('.form-error').textContent()).toContain('not accepted');

    await signIn(page, service.accessCode);
    const tracks = page.locator('button.track');
    await expect.poll(() => tracks.count(), { timeout: 10_000 }).toBe(4);
    const text = (await page.locator('.tracks').textContent()) ?? '';
    expect(text).toContain('Drum Loop 120 BPM');
    expect(text).toMatch(/0:20/); // the sweep lasts 20 s
    // Every demo track has a cover, fetched with the token in a header.
    await expect.poll(() => page.locator('img.cover:not([hidden])').count(), { timeout: 10_000 }).toBe(4);
    // The token never shows in the address or in the page's markup.
    expect(page.url()).not.toContain(service.accessCode);
    expect(await page.content()).not.toContain(service.accessCode);

    await page.getByLabel('Search the library').fill('sweep');
    await expect.poll(() => tracks.count()).toBe(1);
    await page.getByLabel('Search the library').fill('');
    await expect.poll(() => tracks.count()).toBe(4);

    for (const size of SIZES) {
      await page.setViewportSize(size);
      await screenshot(page, `browser-${size.width}x${size.height}`);
    }
    expect(pageErrors(page)).toEqual([]);
    await page.close();
  });

  it('runs under a policy that blocks inline and evaluated code, and the page has none', async () => {
    const page = await openPage('/');
    await page.evaluate((code) => localStorage.setItem('calyra.token', code), service.accessCode);
    await page.reload();
    await expect.poll(() => page.locator('img.cover:not([hidden])').count(), { timeout: 10_000 }).toBe(4);
    expect(pageErrors(page)).toEqual([]);
    expect(await page.locator('script:not([src]), style').count()).toBe(0);
    // The policy is in force: an injected inline script and code from a
    // string (as eval would run it) are refused.
    const blocked = await page.evaluate(async () => {
      const w = window as unknown as { __inlineRan?: boolean; __stringRan?: boolean };
      const s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true';
      document.head.append(s);
      (setTimeout as unknown as (code: string, ms: number) => void)('window.__stringRan = true', 0);
      await new Promise((res) => setTimeout(res, 100));
      return { inline: w.__inlineRan === true, fromString: w.__stringRan === true };
    });
    expect(blocked).toEqual({ inline: false, fromString: false });
    await expect.poll(() => pageErrors(page).length).toBeGreaterThan(0);
    await page.close();
  });

  it('plays a track in the browser preview', async () => {
    const page = await openPage('/');
    await page.evaluate((code) => localStorage.setItem('calyra.token', code), service.accessCode);
    await page.reload();
    await page.locator('button.track', { hasText: 'Reference Tone' }).click();
    await expect.poll(() => page.locator('.now-title').textContent()).toContain('Reference Tone');
    await expect.poll(() => page.evaluate(() => document.querySelector('button.play')?.getAttribute('aria-label')), { timeout: 10_000 }).toBe('Stop');
    expect(pageErrors(page)).toEqual([]);
    await page.close();
  });
});

describe('the built-in page, while no page is built', () => {
  it('signs in and lists the library under the same policy', async () => {
    const bare = await startService(join(tmpdir(), 'calyra-no-page-here'));
    try {
      const page = await openPage('/', SIZES[0], bare.origin);
      await expect.poll(() => page.locator('#hint').textContent()).toContain(bare.accessCodeFile);
      await page.getByLabel('Access code').fill(bare.accessCode);
      await page.getByRole('button', { name: 'Sign in' }).click();
      await expect.poll(() => page.locator('#tracks li').count(), { timeout: 10_000 }).toBe(4);
      expect(pageErrors(page)).toEqual([]);
      await page.close();
    } finally {
      await bare.stop();
    }
  });
});

const tickgen = findTickgen();
const skipWhy = tickgen ? '' : ' (skipped: calyra-tickgen, which writes the plug-in\'s own tick scripts, is not built)';

describe.skipIf(!tickgen)(`inside the plug-in, with tick scripts from the plug-in's own builder${skipWhy}`, () => {
  it('renders spectra and meters from a tick and queues the user\'s commands', async () => {
    const page = await openPage('/?plugin=1');
    const native = new NativeStandIn(page, makeTickScripts());

    const first = await native.tick('playing-analysis');
    expect(first.bridgeErr).toBe('');
    expect(first.canAdopt).toBe(true);
    await signIn(page, service.accessCode);
    await expect.poll(() => page.locator('button.track').count(), { timeout: 10_000 }).toBe(4);
    await native.tick('playing-analysis');

    // Both spectra are on the canvas in their colours.
    const colours = await page.evaluate(() => {
      const c = document.querySelector('canvas.spectrum') as HTMLCanvasElement;
      const d = c.getContext('2d')!.getImageData(0, 0, c.width, c.height).data;
      let ref = 0;
      let proj = 0;
      for (let i = 0; i < d.length; i += 4) {
        if (d[i] > 200 && d[i + 1] > 150 && d[i + 1] < 210 && d[i + 2] < 110) ref++;
        if (d[i] < 120 && d[i + 1] > 160 && d[i + 2] > 190) proj++;
      }
      return { ref, proj };
    });
    expect(colours.ref).toBeGreaterThan(50);
    expect(colours.proj).toBeGreaterThan(50);
    const meters = (await page.locator('.meters').textContent()) ?? '';
    expect(meters).toContain('\u22129.6 LUFS'); // the reference's short-term loudness
    expect(meters).toContain('\u221214.3 LUFS'); // the project's integrated loudness
    expect(meters).toContain('10.6 LU'); // the reference's peak to loudness ratio, true peak max minus integrated
    expect(meters).toContain('dBTP');
    expect(meters).toContain('Band 4 peak');
    expect(await page.locator('.host').textContent()).toContain('BPM');
    expect(await page.locator('.chip.arm').textContent()).toBe('Reference ready');

    const start = native.replies.length;
    await page.getByRole('button', { name: 'Project' }).click();
    await page.keyboard.press('m');
    await page.locator('button.track', { hasText: 'Drum Loop' }).click();
    await page.locator('button.band').first().click();
    await page.getByRole('tab', { name: 'Fix chain' }).click();
    await page.getByRole('button', { name: 'Compressor' }).click();
    await page.getByRole('button', { name: 'Resonance cut 1' }).click();
    await page.locator('body').press('Space');
    const reply = await native.tick('playing-analysis');
    expect(reply.title).toContain('Drum Loop');
    expect(reply.url).toBe('');
    expect(reply.token).toBe(service.accessCode);
    expect(native.commandsSince(start)).toEqual([
      { type: 'setMonitor', source: 'project' },
      { type: 'setMonitor', source: 'reference' },
      { type: 'play', start: 0, loopA: 0, loopB: 0, loop: true, gain: 1 },
      { type: 'setSolo', bands: [0] },
      // The fix chain hides the scope: its points are no longer asked for.
      { type: 'analysisDetail', hires: true, ltasSeconds: 0, scope: false },
      { type: 'setFix', fix: 'comp', on: true, params: { thrDb: -12, ratio: 2, kneeDb: 4, makeupDb: 0 } },
      { type: 'setFix', fix: 'resoCut', on: true, params: { f: 20, q: 5, depth: 3 } },
      { type: 'hostSpace' },
    ]);
    // The reference is monitored; while its clip is still being prepared the
    // plug-in passes the project, and the page says so.
    const notReady = page.getByText('Reference not ready: you hear the project');
    await native.tick('arming');
    await expect.poll(() => notReady.isVisible()).toBe(true);
    await native.tick('playing-analysis');
    await expect.poll(() => notReady.isVisible()).toBe(false);

    // The compressor's gain reduction comes from the plug-in's pushed state.
    await expect.poll(() => page.locator('.gr .num').textContent()).toMatch(/^\d+\.\d dB$/);
    await screenshot(page, 'plugin-fix-1180x716');

    // Dragging across the timeline makes a loop region (the drum loop lasts 16 s).
    const box = (await page.locator('canvas.timeline').boundingBox())!;
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + box.width * 0.25, y);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.4, y, { steps: 4 });
    await page.mouse.move(box.x + box.width * 0.5, y, { steps: 4 });
    await page.mouse.up();
    const loop = (await native.tick('playing-analysis')).cmds.find((c) => c.type === 'setLoop');
    expect(loop?.loop).toBe(true);
    expect(Number(loop?.loopA)).toBeCloseTo(4, 0);
    expect(Number(loop?.loopB)).toBeCloseTo(8, 0);

    await page.getByRole('button', { name: 'Level match' }).click();
    await page.getByRole('button', { name: 'RMS' }).click();
    const match = (await native.tick('playing-analysis')).cmds.filter((c) => c.type === 'matchSolo');
    expect(match.at(-1)).toEqual({ type: 'matchSolo', on: true, scope: 'always', metric: 'rms' });
    await expect.poll(() => page.locator('.lm-state').textContent()).toMatch(/Learning \d+%/);
    await native.tick('learned');
    await expect.poll(() => page.locator('.levelmatch').textContent()).toMatch(/Matched by RMS.*R −\d+\.\d dB.*\u0394 heard \+0\.4 LU/);

    await page.getByRole('tab', { name: 'Analysis' }).click();
    for (const size of [...SIZES].reverse()) {
      await page.setViewportSize(size);
      await native.tick('learned');
      await screenshot(page, `plugin-${size.width}x${size.height}`);
    }
    await native.tick('bypassed');
    await expect.poll(() => page.getByText('Bypassed by the host').isVisible()).toBe(true);
    expect(pageErrors(page)).toEqual([]);
    await page.close();
  });

  it('takes the plug-in\'s token, lets the user sign in over a stale one, and signing out queues "logout"', async () => {
    const page = await openPage('/?plugin=1');
    const native = new NativeStandIn(page, makeTickScripts());
    const pushed = (await native.tick('signed-in')).token;
    expect(pushed).not.toBe('');
    // The service does not know that token: the page shows itself signed out,
    // says why and where the code is, and has the plug-in forget its copy.
    await expect.poll(() => page.getByLabel('Access code').isVisible(), { timeout: 10_000 }).toBe(true);
    expect(await page.getByRole('button', { name: 'Sign out' }).isVisible()).toBe(false);
    expect(await page.locator('.signin-note').textContent()).toContain('was not accepted');
    await expect.poll(() => page.locator('.signin-where').textContent()).toContain(service.accessCodeFile);
    const forgotten = await native.tick('signed-in');
    expect(forgotten.cmds).toContainEqual({ type: 'logout' });
    expect(forgotten.token).toBe('');
    // Ticks made before the plug-in saw the logout still push the old token.
    await native.tick('signed-in');
    expect(await page.getByLabel('Access code').isVisible()).toBe(true);
    await signIn(page, service.accessCode);
    await expect.poll(() => page.locator('button.track').count(), { timeout: 10_000 }).toBe(4);
    // The plug-in still pushes its old token until it has taken the new one.
    expect((await native.tick('signed-in')).token).toBe(service.accessCode);

    await page.getByRole('button', { name: 'Sign out' }).click();
    const reply = await native.tick('signed-in');
    expect(reply.cmds).toContainEqual({ type: 'logout' });
    expect(reply.token).toBe('');
    await page.close();
  });

  it('saves the settings with "dawState" and a reopened project gets them back', async () => {
    // A saved state that is not the page's leaves a note, not a broken page.
    const page = await openPage('/?plugin=1');
    const native = new NativeStandIn(page, makeTickScripts());
    await native.tick('adopt');
    await expect.poll(() => page.locator('.note').textContent()).toContain('starting fresh');
    await page.getByRole('button', { name: 'OK' }).click();

    await page.getByRole('button', { name: 'Project' }).click();
    await page.getByRole('button', { name: '+ Split' }).click();
    await page.locator('button.band').nth(1).click();
    await page.getByRole('button', { name: 'Sustain' }).click();
    // Saving waits for a pause in the user's changes; take the save that holds all of them.
    const saved = await native.untilCommand('stopped', 'dawState', (c) => String(c.blob).includes('"sustain"'));
    await page.close();

    const reopened = await openPage('/?plugin=1');
    const again = new NativeStandIn(reopened, makeTickScripts(String(saved.blob)));
    // The replay is queued while the adopting tick runs, so that tick's own drain carries it.
    const replayed = [...(await again.tick('adopt')).cmds, ...(await again.tick('stopped')).cmds];
    expect(replayed).toContainEqual({ type: 'setMonitor', source: 'project' });
    expect(replayed).toContainEqual({ type: 'setSolo', bands: [1] });
    expect(replayed).toContainEqual({ type: 'setSoloCharacter', mode: 'sustain' });
    expect(await reopened.getByRole('button', { name: 'Project' }).getAttribute('aria-pressed')).toBe('true');
    expect(await reopened.locator('button.band.on').count()).toBe(1);
    expect(await reopened.getByRole('button', { name: 'Sustain' }).getAttribute('aria-pressed')).toBe('true');
    expect(await reopened.locator('.note').isVisible()).toBe(false);
    expect(pageErrors(reopened)).toEqual([]);
    await reopened.close();
  });
});
