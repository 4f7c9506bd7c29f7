// Completes the static build for the program's embedded front end:
// - the boot script of the page shell moves from an inline <script> into a file of its own, so
//   the pages run no inline script and a content-security policy needs no exception for one;
// - "bubble.html" is written as the same shell as "index.html", for the bubble window's "/bubble".
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const outputDir = process.env.MURMURPAD_UI_OUT_DIR ?? 'build';
const shellPath = join(outputDir, 'index.html');
const shell = readFileSync(shellPath, 'utf8');

const inline = [...shell.matchAll(/<script>([\s\S]*?)<\/script>/g)];
if (inline.length !== 1) {
  throw new Error(`expected one inline boot script in ${shellPath}, found ${inline.length}`);
}
const [tag, body] = inline[0];
// A classic script like the inline one: it reads document.currentScript to find its element.
const boot = body.trim() + '\n';
const hash = createHash('sha256').update(boot).digest('base64url').slice(0, 8);
const bootPath = `_app/immutable/entry/boot.${hash}.js`;
writeFileSync(join(outputDir, bootPath), boot);

const page = shell.replace(tag, `<script src="/${bootPath}"></script>`);
writeFileSync(shellPath, page);
writeFileSync(join(outputDir, 'bubble.html'), page);
