import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

// Several build directories share this source tree, so the build writes nowhere inside it:
// the C++ build names the output directory and the directory for SvelteKit's generated files.
const outputDir = process.env.MURMURPAD_UI_OUT_DIR ?? 'build';
const workDir = process.env.MURMURPAD_UI_WORK_DIR ?? '.svelte-kit';

/** @type {import('@sveltejs/kit').Config} */
const config = {
  preprocess: vitePreprocess(),
  kit: {
    adapter: adapter({ pages: outputDir, assets: outputDir, fallback: 'index.html' }),
    outDir: workDir,
    paths: { relative: true },
    appDir: '_app',
    router: { type: 'pathname' }
  }
};

export default config;
