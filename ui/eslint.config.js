// Lints the page (ui/) and the window tests and benchmarks, which drive it.
// Run from the repository root: `npm run lint` in ui/ does so; paths below
// are relative to the root.
import js from '@eslint/js';
import pluginVue from 'eslint-plugin-vue';
import prettierOff from 'eslint-config-prettier/flat';
import globals from 'globals';

export default [
  { ignores: ['**/node_modules/', '**/dist/'] },
  {
    files: ['ui/**/*.{js,mjs,vue}', 'tests/window/*.mjs', 'bench/window/*.mjs'],
    languageOptions: { ecmaVersion: 'latest', sourceType: 'module' },
  },
  js.configs.recommended,
  ...pluginVue.configs['flat/recommended'],
  {
    files: ['ui/src/**', 'ui/tests/unit/**'],
    languageOptions: { globals: { ...globals.browser } },
  },
  {
    files: ['ui/src/**'],
    // Set by the build (vite.config.js).
    languageOptions: { globals: { __QUILLOCK_LOCK_MINUTE_MS__: 'readonly' } },
  },
  {
    // Node scripts; some pass functions into the page, which run there.
    files: ['ui/*.js', 'ui/tests/journey/**', 'ui/bench/**', 'tests/window/*.mjs', 'bench/window/*.mjs'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
    // A process or file that is already gone is no failure of theirs.
    rules: { 'no-empty': ['error', { allowEmptyCatch: true }] },
  },
  {
    files: ['ui/tests/unit/**'],
    languageOptions: { globals: { ...globals.node } },
  },
  // Formatting is Prettier's.
  prettierOff,
];
