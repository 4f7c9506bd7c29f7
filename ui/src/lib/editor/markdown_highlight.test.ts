// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { IMMEDIATE_LIMIT, loadMarkdownHighlighter, MarkdownHighlighting, PAUSE_MS } from './markdown_highlight';

afterEach(() => vi.useRealTimers());

function editorWith(text: string): HTMLElement {
  const element = document.createElement('div');
  element.textContent = text;
  return element;
}

describe('markdown highlighting', () => {
  it('marks up headings and emphasis with the lazily loaded grammar', async () => {
    const toHtml = await loadMarkdownHighlighter();
    const html = toHtml('# Rules\n- keep **names** <b>');
    expect(html).toContain('<span class="hljs-section"># Rules</span>');
    expect(html).toContain('hljs-strong');
    expect(html).toContain('&lt;b&gt;');
  });

  it('paints a short text at every change and a long one only after typing pauses', async () => {
    vi.useFakeTimers();
    const toHtml = (code: string) => `<mark>${code.length}</mark>`;
    const short = editorWith('# a');
    const shortHighlighting = new MarkdownHighlighting(() => {});
    shortHighlighting.ready(toHtml);
    shortHighlighting.onChange(short);
    expect(short.innerHTML).toBe('<mark>3</mark>');
    short.textContent = '# ab';
    shortHighlighting.onChange(short);
    expect(short.innerHTML).toBe('<mark>4</mark>');

    // The first paint of a long text is at once; later ones wait for the pause.
    const long = editorWith('x'.repeat(IMMEDIATE_LIMIT + 1));
    const highlighting = new MarkdownHighlighting(() => highlighting.paint(long));
    highlighting.ready(toHtml);
    highlighting.onChange(long);
    expect(long.innerHTML).toBe(`<mark>${IMMEDIATE_LIMIT + 1}</mark>`);
    long.textContent = 'y'.repeat(IMMEDIATE_LIMIT + 2);
    highlighting.onChange(long);
    vi.advanceTimersByTime(PAUSE_MS - 1);
    long.textContent += 'z';
    highlighting.onChange(long);
    vi.advanceTimersByTime(PAUSE_MS - 1);
    expect(long.querySelector('mark')).toBeNull();
    vi.advanceTimersByTime(1);
    expect(long.innerHTML).toBe(`<mark>${IMMEDIATE_LIMIT + 3}</mark>`);
  });

  it('shows the text escaped while no highlighter is loaded', () => {
    const highlighting = new MarkdownHighlighting(() => {});
    const element = editorWith('<img src=x onerror=alert(1)>');
    highlighting.onChange(element);
    expect(element.querySelector('img')).toBeNull();
    expect(element.textContent).toBe('<img src=x onerror=alert(1)>');
  });
});
