// Several references at hand, the page's keys and the user's own files: the
// slot strip drawn from the plug-in's slot report, the keys and the commands
// they queue, a library row dropped on a slot, and audio files dropped on the
// library going up to the service.
import type { Browser, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { NativeStandIn, type Reply, type Service, findTickgen, makeTickScripts, screenshot, withServiceAndBrowser } from './harness';

let service: Service;
let browser: Browser;

withServiceAndBrowser((s, b) => {
  service = s;
  browser = b;
});

async function open(path: string, size = { width: 1180, height: 760 }) {
  const page = await browser.newPage({ viewport: size });
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => {
    if (/Content Security Policy/i.test(m.text())) errors.push(m.text());
  });
  await page.goto(service.origin + path, { timeout: 15_000 });
  return { page, errors };
}

async function signIn(page: Page) {
  await page.getByLabel('Access code').fill(service.accessCode);
  await page.getByRole('button', { name: 'Sign in' }).click();
  await expect.poll(() => page.locator('button.track').count(), { timeout: 10_000 }).toBe(4);
}

interface SlotReport {
  active: number;
  memMiB: number;
  limitMiB: number;
  slots: { stage: number; len: number; evicted: boolean }[];
}

const SLOT_CALL = 'window.BV_setSlots(';

/** A tick script whose slot report is `report` instead of the builder's own. */
function withSlots(script: string, report: SlotReport): string {
  const at = script.indexOf(SLOT_CALL);
  if (at < 0) throw new Error('the tick script carries no slot report');
  const from = at + SLOT_CALL.length;
  const to = script.indexOf(']})', from) + 2;
  return script.slice(0, from) + JSON.stringify(report) + script.slice(to);
}

const slotList = (given: Record<number, Partial<SlotReport['slots'][number]>>) =>
  Array.from({ length: 8 }, (_, i) => ({ stage: 0, len: 0, evicted: false, ...given[i] }));

const only = (cmds: Reply['cmds'], ...types: string[]) => cmds.filter((c) => types.includes(c.type));

const tickgen = findTickgen();
const skipWhy = tickgen ? '' : " (skipped: calyra-tickgen, which writes the plug-in's own tick scripts, is not built)";

describe.skipIf(!tickgen)(`reference slots inside the plug-in${skipWhy}`, () => {
  it('draws the slots from the plug-in\'s report; keys, clicks and drops queue the slot commands', async () => {
    const { page, errors } = await open('/?plugin=1');
    const scripts = makeTickScripts();
    // The plug-in's own tick reports eight idle slots.
    const native = new NativeStandIn(page, scripts);
    await native.tick('stopped');
    await signIn(page);
    const cards = page.locator('.slot');
    await expect.poll(() => cards.count()).toBe(8);
    expect(await page.locator('.slots').isVisible()).toBe(true);
    expect(await cards.nth(0).getAttribute('class')).toContain('active');

    // A library track fills the active slot; "+" puts one in the first free slot and makes it active.
    await page.locator('button.track', { hasText: 'Drum Loop' }).click();
    await page.getByRole('button', { name: 'Add Sweep 20 Hz to 20 kHz to a new slot' }).click();
    let reply = await native.tick('stopped');
    expect(only(reply.cmds, 'selectSlot', 'setLoop', 'setGain')).toEqual([
      { type: 'selectSlot', slot: 1, keepPosition: false },
      { type: 'setLoop', loopA: 0, loopB: 0, loop: true },
      { type: 'setGain', gain: 1 },
    ]);
    expect(reply.title).toContain('Sweep');
    // A row dragged onto the fourth slot goes there.
    await page.locator('button.track', { hasText: 'Reference Tone' }).dragTo(cards.nth(3));
    reply = await native.tick('stopped');
    expect(only(reply.cmds, 'selectSlot')).toEqual([{ type: 'selectSlot', slot: 3, keepPosition: false }]);
    expect(reply.title).toContain('Reference Tone');

    // The plug-in's report: what each slot holds.
    const report: SlotReport = {
      active: 3,
      memMiB: 412.5,
      limitMiB: 3072,
      slots: slotList({ 0: { evicted: true }, 1: { stage: 4 }, 3: { stage: 2, len: 44100 * 20 } }),
    };
    const ticks = { ...scripts, slots: withSlots(scripts.stopped, report) };
    const withReport = new NativeStandIn(page, ticks);
    await withReport.tick('slots');
    await expect.poll(() => cards.nth(1).textContent()).toContain('Download failed');
    expect(await cards.allInnerTexts()).toEqual([
      '1\nDrum Loop 120 BPM\nUnloaded to save memory',
      '2\nSweep 20 Hz to 20 kHz\nDownload failed',
      '3\nEmpty',
      // Ready: its artist under its title.
      '4\nReference Tone 1 kHz -18 dBFS\nCalyra Demo',
      ...[5, 6, 7, 8].map((n) => `${n}\nEmpty`),
    ]);
    expect(await cards.nth(3).getAttribute('class')).toMatch(/\bgood\b.*\bactive\b/);
    expect(await page.locator('.slot-mem').textContent()).toBe('0.4 GiB of 3 GiB');
    // The failure, in full and with its Retry, right under the cards.
    const notes = page.locator('.slot-note:visible');
    expect(await notes.allInnerTexts()).toEqual(['Slot 2 (Sweep 20 Hz to 20 kHz): The reference could not be downloaded from the service.\nRetry']);
    await screenshot(page, 'slots-1180x760');
    await notes.getByRole('button', { name: 'Retry' }).click();
    // Selected, the unloaded slot offers to load it again.
    await cards.nth(0).click();
    await expect.poll(() => notes.allInnerTexts()).toContainEqual('Slot 1 (Drum Loop 120 BPM): Unloaded to save memory; load it again to play it.\nLoad again');
    await notes.getByRole('button', { name: 'Load again' }).click();
    reply = await withReport.tick('slots');
    expect(only(reply.cmds, 'armSlot')).toEqual([
      { type: 'armSlot', slot: 1, title: 'Sweep 20 Hz to 20 kHz', artist: 'Calyra Demo', url: '', art: expect.stringContaining('/api/') },
      { type: 'armSlot', slot: 0, title: 'Drum Loop 120 BPM', artist: 'Calyra Demo', url: '', art: expect.stringContaining('/api/') },
    ]);

    // Keys: with the page focused and no field, 1-8 select slots, M, L and R act.
    await page.locator('body').click({ position: { x: 5, y: 300 } });
    await page.keyboard.press('Shift+?');
    await expect.poll(() => page.getByRole('dialog', { name: 'Keys' }).isVisible()).toBe(true);
    expect(await page.getByRole('dialog', { name: 'Keys' }).textContent()).toMatch(/P.*Play or stop the reference/);
    await page.keyboard.press('Escape');
    await expect.poll(() => page.getByRole('dialog', { name: 'Keys' }).isVisible()).toBe(false);
    await page.getByRole('button', { name: 'Same passage' }).click();
    await page.keyboard.press('2');
    await page.keyboard.press('4');
    await page.keyboard.press('m');
    await page.keyboard.press('l');
    await page.keyboard.press('r');
    await page.keyboard.press('9');
    reply = await withReport.tick('slots');
    expect(reply.cmds.filter((c) => c.type !== 'dawState')).toEqual([
      // Slot 1 had "Same passage" on: slot 2 starts as far into its region.
      { type: 'selectSlot', slot: 1, keepPosition: true },
      { type: 'setLoop', loopA: 0, loopB: 0, loop: true },
      { type: 'setGain', gain: 1 },
      { type: 'selectSlot', slot: 3, keepPosition: false },
      { type: 'setLoop', loopA: 0, loopB: 0, loop: true },
      { type: 'setGain', gain: 1 },
      { type: 'setMonitor', source: 'project' },
      { type: 'setLoop', loopA: 0, loopB: 0, loop: false },
      { type: 'resetMeters' },
    ]);
    expect(reply.title).toContain('Reference Tone');
    // Typed into the search field, the same keys are text.
    await page.getByLabel('Search the library').fill('');
    await page.getByLabel('Search the library').press('2');
    await page.getByLabel('Search the library').press('m');
    expect((await withReport.tick('slots')).cmds.filter((c) => c.type !== 'dawState')).toEqual([]);
    expect(await page.getByLabel('Search the library').inputValue()).toBe('2m');

    // The keys are in the controls' tooltips.
    expect(await page.locator('button.play').getAttribute('title')).toContain('(key P)');
    expect(await page.getByRole('button', { name: 'Loop A\u2013B' }).getAttribute('title')).toContain('(key L)');
    expect(await cards.nth(4).locator('.slot-pick').getAttribute('title')).toContain('(key 5)');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('the Reference button says "not loaded" and stays unlit until the active slot is armed', async () => {
    const { page, errors } = await open('/?plugin=1', { width: 720, height: 480 });
    const native = new NativeStandIn(page, makeTickScripts());
    const ref = page.locator('button.mon-ref');
    await native.tick('arming');
    await expect.poll(() => ref.innerText()).toBe('Reference\nnot loaded');
    expect(await ref.getAttribute('class')).not.toMatch(/\bon\b/);
    await native.tick('stopped');
    await expect.poll(() => ref.innerText()).toBe('Reference');
    expect(await ref.getAttribute('class')).toMatch(/\bon\b/);
    // The strip and its switch fit the smallest window.
    for (const part of ['.slots', '.slots .slot:nth-child(8)', '.slots .same-passage']) {
      const box = (await page.locator(part).boundingBox())!;
      expect(box.x + box.width, part).toBeLessThanOrEqual(720);
      expect(box.width, part).toBeGreaterThan(40);
    }
    await screenshot(page, 'slots-720x480');
    expect(errors).toEqual([]);
    await page.close();
  });
});

/** A short 16-bit mono WAV of a 440 Hz tone. */
function wav(seconds = 0.5, rate = 44100): number[] {
  const n = Math.round(seconds * rate);
  const buf = Buffer.alloc(44 + 2 * n);
  buf.write('RIFF', 0);
  buf.writeUInt32LE(36 + 2 * n, 4);
  buf.write('WAVEfmt ', 8);
  buf.writeUInt32LE(16, 16);
  buf.writeUInt16LE(1, 20);
  buf.writeUInt16LE(1, 22);
  buf.writeUInt32LE(rate, 24);
  buf.writeUInt32LE(rate * 2, 28);
  buf.writeUInt16LE(2, 32);
  buf.writeUInt16LE(16, 34);
  buf.write('data', 36);
  buf.writeUInt32LE(2 * n, 40);
  for (let i = 0; i < n; i++) buf.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / rate)), 44 + 2 * i);
  return Array.from(buf);
}

/** Drops files made in the page onto the library, as the desktop would. */
async function dropFiles(page: Page, files: { name: string; bytes: number[]; type: string; claimedSize?: number }[]) {
  await page.evaluate((given) => {
    const dt = new DataTransfer();
    for (const f of given) {
      const file = new File([new Uint8Array(f.bytes)], f.name, { type: f.type });
      // A file too large to make here: its size is all the page looks at before sending.
      if (f.claimedSize) Object.defineProperty(file, 'size', { value: f.claimedSize });
      dt.items.add(file);
    }
    const library = document.querySelector('.library')!;
    for (const type of ['dragenter', 'dragover', 'drop']) library.dispatchEvent(new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, files);
}

describe('the user\'s own files', () => {
  it('dropped on the library go up to the service, and a new row shows at once; refusals sit beside their file', async (ctx) => {
    const { page, errors } = await open('/');
    await page.evaluate((code) => localStorage.setItem('calyra.token', code), service.accessCode);
    await page.reload();
    await expect.poll(() => page.locator('button.track').count(), { timeout: 10_000 }).toBe(4);

    // Does this service take files at all? One that cannot answers 404.
    const probe = await page.evaluate(async () => (await fetch('/api/library/upload?name=probe.wav', { method: 'POST', body: '' })).status);
    if (probe === 404) {
      console.warn('skipped: this calyra-service has no POST /api/library/upload yet (it answered 404); rebuild the service to run this test');
      await page.close();
      ctx.skip();
      return;
    }

    const requests: string[] = [];
    page.on('request', (r) => {
      if (r.url().includes('/api/library/upload')) requests.push(`${r.method()} ${decodeURIComponent(r.url().split('name=')[1] ?? '')}`);
    });
    const answered = page.waitForResponse((r) => r.url().includes('/api/library/upload?name=Upload%20Test%20Tone.wav'));
    await dropFiles(page, [
      { name: 'Upload Test Tone.wav', bytes: wav(), type: 'audio/wav' },
      { name: 'notes.txt', bytes: [104, 105], type: 'text/plain' },
      { name: 'Whole Album.wav', bytes: [0], type: 'audio/wav', claimedSize: 600 * 1024 * 1024 },
    ]);
    const res = await answered;
    expect(res.status()).toBe(201);
    expect(res.request().headers().authorization).toBe(`Bearer ${service.accessCode}`);
    const body = (await res.json()) as { ok: boolean; track: { id: string } };
    expect(body.ok).toBe(true);
    // The new track is in the list without a reload, marked as new.
    const row = page.locator(`button.track[data-id="${body.track.id}"]`);
    await expect.poll(() => row.count(), { timeout: 10_000 }).toBe(1);
    expect(await row.getAttribute('class')).toContain('fresh');
    expect(await page.locator('button.track').count()).toBe(5);

    // The text file is refused by the service, the large one by the page without sending it.
    const uploads = page.locator('.upload');
    const refused = uploads.filter({ hasText: 'notes.txt' });
    await expect.poll(() => refused.getAttribute('class'), { timeout: 10_000 }).toContain('failed');
    // The service's own sentence, beside the file, with no Retry: sending it again would not help.
    expect(await refused.locator('.upload-error').innerText()).toMatch(/^\w.*\.$/);
    expect(await uploads.filter({ hasText: 'Whole Album.wav' }).locator('.upload-error').innerText()).toBe('This file is larger than 500 MB, the most the library takes.');
    expect(requests).toEqual(['POST Upload Test Tone.wav', 'POST notes.txt']);
    await screenshot(page, 'library-uploads');
    expect(errors).toEqual([]);
    await page.close();
  });
});
