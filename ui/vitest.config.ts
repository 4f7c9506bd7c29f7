import { defineConfig } from 'vitest/config';

// The unit tests cover plain TypeScript modules and need none of SvelteKit's build.
export default defineConfig({
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node'
  }
});
