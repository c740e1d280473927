import { defineConfig } from 'vitest/config';

export default defineConfig({
  // The page is served at "/" and "/?plugin=1"; relative asset paths keep it
  // working wherever the service mounts it.
  base: './',
  build: {
    // WebKitGTK 4.1 and the Chromium-based web view both handle ES2020.
    target: 'es2020',
    outDir: 'dist',
    emptyOutDir: true,
  },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
  },
});
