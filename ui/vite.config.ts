/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The host serves dist/ from memory under kelvara://app/ with a strict CSP, so the build uses relative
// URLs, keeps every asset (fonts included) as its own file instead of a data: URL, and emits no inline script.
export default defineConfig({
  base: './',
  plugins: [react()],
  // Which platform's words the texts use (i18n): the build machine's, unless KELVARA_PLATFORM says.
  define: {
    __KELVARA_PLATFORM__: JSON.stringify(process.env.KELVARA_PLATFORM ?? (process.platform === 'darwin' ? 'macos' : 'linux')),
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
    // The main chunk (English included) stays small; every other language is a chunk of its own.
    chunkSizeWarningLimit: 300,
  },
  test: {
    environment: 'jsdom',
    include: ['core/**/*.test.{ts,tsx}', 'views/**/*.test.{ts,tsx}', 'i18n/**/*.test.{ts,tsx}'],
    setupFiles: ['./test/setup.ts'],
    restoreMocks: true,
    // The first render of a run pays for warming up jsdom and React; on a loaded machine that alone can pass
    // the default 5 s.
    testTimeout: 20000,
  },
});
