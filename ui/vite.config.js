import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';

// The page is served from the program's own asset scheme under a strict
// content security policy: everything is a file under /assets/, nothing is
// inlined into index.html, and the build is reproducible from the sources.
// A window-test build may shorten the automatic lock's minute to make a
// timeout testable in seconds; the shipped build always uses 60,000 ms.
const testMinute = Number(process.env.QUILLOCK_TEST_LOCK_MINUTE_MS);
const lockMinuteMs = Number.isSafeInteger(testMinute) && testMinute > 0 ? testMinute : 60000;

export default defineConfig({
  base: '/',
  define: { __QUILLOCK_LOCK_MINUTE_MS__: JSON.stringify(lockMinuteMs) },
  plugins: [vue()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  test: {
    environment: 'jsdom',
    include: ['tests/unit/**/*.test.js'],
  },
});
