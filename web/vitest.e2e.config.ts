import { defineConfig } from 'vitest/config';

// Browser end-to-end tests: one file at a time, generous but bounded waits.
export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 90_000,
    hookTimeout: 180_000,
    teardownTimeout: 20_000,
  },
});
