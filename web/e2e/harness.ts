// Runs the built page the way users meet it: served by the real calyra-service
// from a temporary demo library, in Debian's Chromium driven by playwright-core.
// Every wait is bounded; everything started here is stopped here.

import { type ChildProcess, spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { type Browser, type Page, chromium } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';

export const webDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');
export const repoDir = resolve(webDir, '..');
export const artefactDir = process.env.CALYRA_WEB_ARTEFACTS ?? join(webDir, 'e2e-artifacts');

function firstExisting(candidates: (string | undefined)[]): string | null {
  for (const c of candidates) if (c && existsSync(c)) return c;
  return null;
}

export function findService(): string | null {
  return firstExisting([
    process.env.CALYRA_SERVICE,
    join(repoDir, 'build/service/calyra-service'),
    join(repoDir, 'build-web/calyra-service'),
    join(repoDir, 'build-web/service/calyra-service'),
    join(repoDir, 'build-service/calyra-service'),
  ]);
}

export function findTickgen(): string | null {
  return firstExisting([
    process.env.CALYRA_TICKGEN,
    join(repoDir, 'build/tools/tickgen/calyra-tickgen'),
    join(repoDir, 'build/tools/calyra-tickgen'),
    join(repoDir, 'build-editor/tools/tickgen/calyra-tickgen'),
  ]);
}

export interface Service {
  origin: string;
  accessCode: string;
  /** The token file, as the service names it to the sign-in form. */
  accessCodeFile: string;
  stop(): Promise<void>;
}

/** `web`: the folder of the page's files; by default the built page. */
export async function startService(web = join(webDir, 'dist')): Promise<Service> {
  const bin = findService();
  if (!bin) throw new Error('calyra-service is not built (set CALYRA_SERVICE or build it first)');
  if (web === join(webDir, 'dist') && !existsSync(join(web, 'index.html'))) throw new Error('web/dist is missing: build the page first');
  const work = mkdtempSync(join(tmpdir(), 'calyra-web-e2e-'));
  const library = join(work, 'library');
  const state = join(work, 'state');
  mkdirSync(state, { mode: 0o700 });
  const made = spawnSync('bash', [join(repoDir, 'scripts/make-demo-library.sh'), library], {
    timeout: 120_000,
    encoding: 'utf8',
  });
  if (made.status !== 0) {
    rmSync(work, { recursive: true, force: true });
    throw new Error(`demo library failed: ${made.stderr || made.error}`);
  }
  const child = spawn(
    bin,
    ['--listen', '127.0.0.1:0', '--library', library, '--state-dir', state, '--web', web, '--no-plugin-token', '--no-watch', '--no-access-log'],
    { stdio: ['ignore', 'pipe', 'pipe'] },
  );
  // Should the test process end without reaching stop(), the service goes with it.
  const reap = () => child.kill('SIGKILL');
  process.once('exit', reap);
  let output = '';
  const origin = await new Promise<string>((res, rej) => {
    const timer = setTimeout(() => rej(new Error(`calyra-service did not start:\n${output}`)), 15_000);
    const onData = (d: Buffer) => {
      output += d.toString();
      const m = /listening on (http:\/\/\S+)/.exec(output);
      if (m) {
        clearTimeout(timer);
        res(m[1]);
      }
    };
    child.stdout?.on('data', onData);
    child.stderr?.on('data', onData);
    child.on('exit', (code) => {
      clearTimeout(timer);
      rej(new Error(`calyra-service exited (${code}):\n${output}`));
    });
  }).catch(async (e) => {
    await stopChild(child);
    rmSync(work, { recursive: true, force: true });
    throw e;
  });
  const accessCodeFile = join(state, 'access.token');
  const accessCode = readFileSync(accessCodeFile, 'utf8').trim();
  return {
    origin,
    accessCode,
    accessCodeFile,
    async stop() {
      process.removeListener('exit', reap);
      await stopChild(child);
      rmSync(work, { recursive: true, force: true });
    },
  };
}

async function stopChild(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise<void>((res) => child.once('exit', () => res()));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 5_000);
  await exited;
  clearTimeout(timer);
}

export async function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    timeout: 30_000,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run', '--disable-sync'],
  });
}

export async function screenshot(page: Page, name: string): Promise<void> {
  mkdirSync(artefactDir, { recursive: true });
  await page.screenshot({ path: join(artefactDir, `${name}.png`), animations: 'disabled' });
}

/** Tick scripts made by the plug-in's own script builder: `calyra-tickgen
 *  OUTDIR` writes OUTDIR/<state>.js for a few fixed states (stopped,
 *  playing-analysis, learned, signed-in, adopt, bypassed, arming). `dawState`, when
 *  given, is the saved-state text the "adopt" script hands over: passed as
 *  `--daw-state FILE`; a tool that does not take it yet gets its fixed text
 *  swapped for this one in the one statement that carries it. */
export function makeTickScripts(dawState?: string): Record<string, string> {
  const tool = findTickgen();
  if (!tool) throw new Error('calyra-tickgen is not built');
  const out = mkdtempSync(join(tmpdir(), 'calyra-ticks-'));
  try {
    const args = [join(out, 'scripts')];
    if (dawState !== undefined) {
      const f = join(out, 'daw-state.txt');
      writeFileSync(f, dawState);
      args.push('--daw-state', f);
    }
    const run = spawnSync(tool, args, { timeout: 30_000, encoding: 'utf8' });
    if (run.status !== 0) throw new Error(`calyra-tickgen failed: ${run.stderr || run.error}`);
    const scripts: Record<string, string> = {};
    for (const f of readdirSync(join(out, 'scripts'))) {
      if (f.endsWith('.js')) scripts[f.slice(0, -3)] = readFileSync(join(out, 'scripts', f), 'utf8');
    }
    if (dawState !== undefined && scripts.adopt) scripts.adopt = withDawState(scripts.adopt, dawState);
    return scripts;
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
}

const ADOPT_CALL = 'window.BV_adoptDawState(';

function withDawState(script: string, text: string): string {
  const at = script.indexOf(ADOPT_CALL);
  if (at < 0) throw new Error('the "adopt" tick script hands no saved state over');
  const from = at + ADOPT_CALL.length;
  // The argument is one JSON string literal: find its closing quote.
  let to = from + 1;
  while (to < script.length && script[to] !== '"') to += script[to] === '\\' ? 2 : 1;
  to += 1;
  const literal = script.slice(from, to);
  if (JSON.parse(literal) === text) return script;
  return script.slice(0, from) + JSON.stringify(text) + script.slice(to);
}

export interface Reply {
  cmds: { type: string; [k: string]: unknown }[];
  title: string;
  artist: string;
  url: string;
  art: string;
  token: string;
  canAdopt: boolean;
  bridgeErr: string;
}

/** Stands in for the plug-in's editor: evaluates one tick script in the page
 *  and keeps what the drain handed back. */
export class NativeStandIn {
  readonly replies: Reply[] = [];
  constructor(
    private readonly page: Page,
    private readonly scripts: Record<string, string>,
  ) {}

  async tick(state: string): Promise<Reply> {
    const script = this.scripts[state];
    if (!script) throw new Error(`no tick script for state "${state}"`);
    const text = await this.page.evaluate(script);
    const reply = JSON.parse(String(text)) as Reply;
    this.replies.push(reply);
    return reply;
  }

  /** Ticks (one every 60 ms, at most `limit`) until a command of `type` that
   *  passes `accept` comes back. */
  async untilCommand(state: string, type: string, accept: (c: Reply['cmds'][number]) => boolean = () => true, limit = 60): Promise<Reply['cmds'][number]> {
    for (let i = 0; i < limit; i++) {
      const r = await this.tick(state);
      const c = r.cmds.find((x) => x.type === type && accept(x));
      if (c) return c;
      await this.page.evaluate(() => new Promise((res) => setTimeout(res, 60)));
    }
    throw new Error(`no "${type}" command within ${limit} ticks`);
  }

  /** All commands handed back by the ticks since `from`. */
  commandsSince(from: number): Reply['cmds'] {
    return this.replies.slice(from).flatMap((r) => r.cmds);
  }
}

/** One service and one browser for a test file: started before its tests,
 *  stopped after them; `use` receives both once they are up. */
export function withServiceAndBrowser(use: (service: Service, browser: Browser) => void): void {
  let service: Service | undefined;
  let browser: Browser | undefined;
  beforeAll(async () => {
    service = await startService();
    browser = await launchBrowser();
    use(service, browser);
  });
  afterAll(async () => {
    await browser?.close();
    await service?.stop();
  });
}
