// ESLint for the UI: the recommended JavaScript and TypeScript rules, the React hooks rules, and the import
// boundaries of the layout (views may use the core, the core never the views; pure modules never React).
// Every rule switched off or softened below says why.

import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

/** Files with no React in them: the UI state and flows, and the pure geometry beside each view. */
const PURE = [
  'core/state/**/*.ts',
  'views/backdrop.ts',
  'views/format.ts',
  'views/columns/columns.ts',
  'views/list/flatten.ts',
  'views/maps/fitText.ts',
  'views/maps/pixels.ts',
  'views/sunburst/rings.ts',
  'views/treemap/cellLayer.ts',
  'views/treemap/squarify.ts',
  'views/workspace/breakdown.ts',
  'views/workspace/menuPlacement.ts',
];

const noViews = { group: ['**/views', '**/views/**'], message: 'The core never imports the views: pass what it needs in.' };
const noReact = { group: ['react', 'react-dom', 'react-dom/*', 'react/*'], message: 'A pure module never imports React.' };

export default tseslint.config(
  { ignores: ['dist/**', 'node_modules/**'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    languageOptions: { globals: { ...globals.browser } },
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
      // An argument or binding named with a leading underscore is unused on purpose (table rows, callbacks).
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrors: 'none' }],
    },
  },
  {
    // The bridge rethrows the web view's rejection as the back end's own error text, which is all it carries.
    files: ['core/bridge.ts'],
    rules: { 'preserve-caught-error': 'off' },
  },
  {
    files: ['core/**/*.{ts,tsx}'],
    rules: { 'no-restricted-imports': ['error', { patterns: [noViews] }] },
  },
  {
    files: PURE,
    ignores: ['**/*.test.ts'],
    rules: { 'no-restricted-imports': ['error', { patterns: [noViews, noReact] }] },
  },
  {
    files: ['**/*.test.{ts,tsx}', 'test/**/*.ts'],
    languageOptions: { globals: { ...globals.node } },
  },
  {
    files: ['*.{js,ts}'],
    languageOptions: { globals: { ...globals.node } },
  },
);
