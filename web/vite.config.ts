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
  // `npm run dev` serves the page with hot reload and hands the API to a
  // running service (CALYRA_ORIGIN, default the service's usual address).
  server: {
    proxy: { '/api': process.env.CALYRA_ORIGIN ?? 'http://127.0.0.1:47465' },
  },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
  },
});
