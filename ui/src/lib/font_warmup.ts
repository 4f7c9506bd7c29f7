// The web view looks a font up through fontconfig for each size and weight the first time a page
// draws it: several milliseconds apiece on a desktop with many fonts, which the main page's first
// render would otherwise spend. The root layout has them looked up while its start-up waits, one
// per task, so that no answer or timer of the page waits behind a long task meanwhile.

export interface TypeVariant {
  weight: number;
  px: number;
}

// What the main window's first view draws (the layout, the home view and the first-use overlay):
// the text of body copy, captions, badges, titles and headings, as weight and size in pixels.
export const MAIN_PAGE_TYPE: readonly TypeVariant[] = [
  { weight: 400, px: 14 },
  { weight: 500, px: 14 },
  { weight: 600, px: 14 },
  { weight: 400, px: 12 },
  { weight: 500, px: 12 },
  { weight: 500, px: 10 },
  { weight: 600, px: 16 },
  { weight: 600, px: 18 },
  { weight: 600, px: 24 }
];

// Lays out a hidden sample of each variant in `parent` (whose font family it takes), one per
// task, and removes it again. Answers a function that stops the rest.
export function warmFonts(variants: readonly TypeVariant[], parent: HTMLElement = document.body): () => void {
  let next = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const step = (): void => {
    timer = null;
    const variant = variants[next++];
    if (!variant) return;
    const sample = document.createElement('span');
    sample.setAttribute('aria-hidden', 'true');
    sample.style.cssText = `position:absolute;visibility:hidden;pointer-events:none;font-weight:${variant.weight};font-size:${variant.px}px`;
    sample.textContent = 'Aa';
    parent.appendChild(sample);
    void sample.offsetWidth; // the layout that looks the font up
    sample.remove();
    if (next < variants.length) timer = setTimeout(step, 0);
  };
  timer = setTimeout(step, 0);
  return () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    next = variants.length;
  };
}
