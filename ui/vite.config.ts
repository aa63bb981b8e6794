/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The host serves dist/ from memory under kelvara://app/ with a strict CSP, so the build uses relative
// URLs, keeps every asset (fonts included) as its own file instead of a data: URL, and emits no inline script.
export default defineConfig({
  base: './',
  plugins: [react()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
    // Sixty text tables travel in the main bundle; the app loads it from memory, not over a network.
    chunkSizeWarningLimit: 2500,
  },
  test: {
    environment: 'jsdom',
    include: ['core/**/*.test.{ts,tsx}', 'views/**/*.test.{ts,tsx}', 'i18n/**/*.test.{ts,tsx}'],
    setupFiles: ['./test/setup.ts'],
    restoreMocks: true,
    // The first test of a file also pays for importing the app; on a loaded machine that alone nears 5 s.
    testTimeout: 20000,
  },
});
