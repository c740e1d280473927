// The version is set once, in the main CMakeLists.txt; the page's package
// carries the same one.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const web = join(dirname(fileURLToPath(import.meta.url)), '..');

describe('version', () => {
  it('is the one the main project states', () => {
    const cmake = readFileSync(join(web, '..', 'CMakeLists.txt'), 'utf8');
    const stated = /^project\(Calyra VERSION (\d+\.\d+\.\d+)/m.exec(cmake)?.[1];
    const pkg = JSON.parse(readFileSync(join(web, 'package.json'), 'utf8')) as { version: string };
    expect(stated).toMatch(/^\d+\.\d+\.\d+$/);
    expect(pkg.version).toBe(stated);
  });
});
