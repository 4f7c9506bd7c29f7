// Page-internal notifications: DOM events on the page's window object, never seen by the back end.
export function dispatchPageEvent(name: string, detail?: unknown): void {
  if (typeof window === 'undefined') return;
  window.dispatchEvent(new CustomEvent(name, { detail }));
}
