import { sveltekit } from '@sveltejs/kit/vite';
import tailwindcss from '@tailwindcss/vite';
import { defineConfig } from 'vite';

// Each build directory has a work folder of its own (svelte.config.js); Vite's cache goes there
// too, so that builds of several directories can run at once.
const workDir = process.env.MURMURPAD_UI_WORK_DIR;

export default defineConfig({
  plugins: [tailwindcss(), sveltekit()],
  cacheDir: workDir ? `${workDir}/vite` : undefined
});
