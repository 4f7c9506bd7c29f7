// Type-checks the pages and their scripts with svelte-check, failing on any error or warning.
// SvelteKit writes the pages' tsconfig (with the compiler options of svelte.config.js) into this
// build directory's work folder; the check runs on that one.
import { execFileSync } from 'node:child_process';
import { join, resolve } from 'node:path';

const workDir = resolve(process.env.MURMURPAD_UI_WORK_DIR ?? '.svelte-kit');
const run = (args) => execFileSync('npx', args, { stdio: 'inherit' });

run(['svelte-kit', 'sync']);
run(['svelte-check', '--tsconfig', join(workDir, 'tsconfig.json'), '--fail-on-warnings', '--output', 'human']);
