// Watches an element against the scrolling area it sits in (or the window): the list's end
// coming near loads more, the list's header leaving the view shows the floating search.

export function scrollParent(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return node;
  }
  return null;
}

export function watchVisibility(
  element: HTMLElement,
  onChange: (visible: boolean) => void,
  marginBelow = 0
): () => void {
  if (typeof IntersectionObserver === 'undefined') return () => {};
  const observer = new IntersectionObserver((entries) => onChange(entries.some((entry) => entry.isIntersecting)), {
    root: scrollParent(element),
    rootMargin: `0px 0px ${marginBelow}px 0px`
  });
  observer.observe(element);
  return () => observer.disconnect();
}

export const LOAD_MORE_MARGIN_PX = 600;
