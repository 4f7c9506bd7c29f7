// Markdown highlighting for the prompt editor. The highlighter and its grammar are loaded on first
// use, so pages without an editor never fetch them. Highlighting rewrites the whole text's markup;
// for long texts it waits until typing pauses, so each keystroke only costs the browser's own edit.
export type ToHtml = (code: string) => string;

let loading: Promise<ToHtml> | null = null;

export function loadMarkdownHighlighter(): Promise<ToHtml> {
  loading ??= Promise.all([import('highlight.js/lib/core'), import('highlight.js/lib/languages/markdown')])
    .then(([{ default: hljs }, { default: markdown }]) => {
      hljs.registerLanguage('markdown', markdown);
      return (code: string) => hljs.highlight(code, { language: 'markdown', ignoreIllegals: true }).value;
    })
    .catch((error) => {
      loading = null;
      throw error;
    });
  return loading;
}

// Texts up to this length are highlighted at every change; longer ones after a pause.
export const IMMEDIATE_LIMIT = 4000;
export const PAUSE_MS = 150;

const escapeHtml = (code: string) => code.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

export class MarkdownHighlighting {
  private toHtml: ToHtml | null = null;
  private highlighted: string | null = null;
  private timer: ReturnType<typeof setTimeout> | undefined;

  // `rehighlight` redraws the element with the caret kept where it is (the editor's own
  // save/restore around `paint`).
  constructor(private readonly rehighlight: () => void) {}

  ready(toHtml: ToHtml): void {
    this.toHtml = toHtml;
    this.highlighted = null;
  }

  // The editor's highlight callback: paints at once for short texts, later for long ones.
  onChange = (element: HTMLElement): void => {
    const code = element.textContent ?? '';
    if (code.length <= IMMEDIATE_LIMIT || this.highlighted === null) {
      this.paint(element);
      return;
    }
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.rehighlight(), PAUSE_MS);
  };

  // Rewrites the element's markup for its text unless it already shows that text highlighted.
  paint(element: HTMLElement): void {
    clearTimeout(this.timer);
    const code = element.textContent ?? '';
    if (code === this.highlighted) return;
    element.innerHTML = this.toHtml ? this.toHtml(code) : escapeHtml(code);
    this.highlighted = code;
  }

  dispose(): void {
    clearTimeout(this.timer);
  }
}
