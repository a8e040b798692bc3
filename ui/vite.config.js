import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';

// The page is served from the program's own asset scheme under a strict
// content security policy: everything is a file under /assets/, nothing is
// inlined into index.html, and the build is reproducible from the sources.
export default defineConfig({
  base: '/',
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
