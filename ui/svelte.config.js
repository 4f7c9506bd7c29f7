import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

// Several build directories share this source tree, so the build writes nowhere inside it:
// the C++ build names the output directory and the directory for SvelteKit's generated files.
const outputDir = process.env.MURMURPAD_UI_OUT_DIR ?? 'build';
const workDir = process.env.MURMURPAD_UI_WORK_DIR ?? '.svelte-kit';
// The command bindings are generated from the back end's command table by the C++ build
// (tools/command_bindings), which names the file.
const bindings = process.env.MURMURPAD_UI_BINDINGS;
if (!bindings) {
  throw new Error('MURMURPAD_UI_BINDINGS must name the generated command bindings (the C++ build sets it)');
}

/** @type {import('@sveltejs/kit').Config} */
const config = {
  preprocess: vitePreprocess(),
  kit: {
    adapter: adapter({ pages: outputDir, assets: outputDir, fallback: 'index.html' }),
    outDir: workDir,
    paths: { relative: true },
    appDir: '_app',
    router: { type: 'pathname' },
    alias: { $bindings: bindings },
    // The compiler options of the pages, added to the tsconfig that SvelteKit generates into the
    // work folder (the type check runs on that one).
    typescript: {
      config(tsconfig) {
        Object.assign(tsconfig.compilerOptions, {
          strict: true,
          noImplicitOverride: true,
          noFallthroughCasesInSwitch: true,
          // The packages' own declaration files are not ours to check (the DOM of the component
          // tests declares web streams newer than the Node types this Node.js version has).
          skipLibCheck: true,
          types: ['node']
        });
      }
    }
  }
};

export default config;
