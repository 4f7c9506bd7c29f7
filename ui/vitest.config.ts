import { svelte } from '@sveltejs/vite-plugin-svelte';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

// The unit tests cover the stores, plain TypeScript modules and components: they need the page
// aliases and the component compiler, not SvelteKit's build.
const bindings = process.env.MURMURPAD_UI_BINDINGS;
if (!bindings) {
  throw new Error('MURMURPAD_UI_BINDINGS must name the generated command bindings (the C++ build sets it)');
}

export default defineConfig({
  plugins: [svelte({ configFile: false })],
  resolve: {
    // Components mount with Svelte's browser runtime in the tests that ask for a DOM
    // (`// @vitest-environment happy-dom`).
    conditions: ['browser'],
    alias: {
      $lib: fileURLToPath(new URL('./src/lib', import.meta.url)),
      $bindings: bindings
    }
  },
  cacheDir: process.env.MURMURPAD_UI_WORK_DIR ? `${process.env.MURMURPAD_UI_WORK_DIR}/vitest` : undefined,
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node'
  }
});
