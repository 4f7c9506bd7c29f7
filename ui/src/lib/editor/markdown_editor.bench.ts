// @vitest-environment happy-dom
// The prompt editor's cost per keystroke in a 20 KB prompt: highlighting the whole text at every
// change, against the editor's own handling (markup rewritten only after a pause in typing).
// Run with: npx vitest bench --run src/lib/editor   (not part of the test run)
import { bench, describe } from 'vitest';
import { loadMarkdownHighlighter, MarkdownHighlighting } from './markdown_highlight';

const section = (i: number) =>
  `## Rule ${i}\n- Keep **names** and \`code_${i}\` exactly as spoken.\n- Use *short* sentences; see [the guide](https://example.com/${i}).\n> Never add facts.\n\n`;
let prompt = '';
for (let i = 0; prompt.length < 20_000; i++) prompt += section(i);

const toHtml = await loadMarkdownHighlighter();

function editor(): HTMLElement {
  const element = document.createElement('div');
  element.textContent = prompt;
  return element;
}

describe(`one keystroke in a ${Math.round(prompt.length / 1024)} KB prompt`, () => {
  const everyChange = editor();
  const always = new MarkdownHighlighting(() => {});
  always.ready(toHtml);
  bench('highlighting the whole text at every change', () => {
    everyChange.append('a');
    always.paint(everyChange);
  });

  // The highlighter's own share of a full repaint, without the DOM (which happy-dom makes slower
  // than a browser's).
  bench('the highlighter alone over the whole text', () => {
    toHtml(prompt);
  });

  const paused = editor();
  const highlighting = new MarkdownHighlighting(() => highlighting.paint(paused));
  highlighting.ready(toHtml);
  highlighting.onChange(paused);
  bench('the editor: highlighting after a pause in typing', () => {
    paused.append('a');
    highlighting.onChange(paused);
  });
});
