// Every modal layer of a page (the dialogs and the onboarding overlay) goes through this action, so
// that they all answer the keyboard alike: the focus moves into a layer when it opens and stays
// inside it while it is the top one, Escape reaches the top layer only, and a layer that lets go
// gives the focus back to the element that had it when the layer opened.
//
// The keys are taken on the window after the page's own handlers: a control inside the layer that
// handles Escape or Tab itself (and says so with preventDefault) keeps it.

export interface DialogLayerOptions {
  // False while the layer plays its closing fade: it is already off the stack then, so a second
  // Escape goes to the layer beneath.
  open: boolean;
  // What Escape does while this layer is on top; null keeps Escape from the layers beneath.
  onEscape: (() => void) | null;
}

interface Layer {
  node: HTMLElement;
  options: DialogLayerOptions;
  opener: HTMLElement | null;
}

const stack: Layer[] = [];

const TABBABLE = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
  '[contenteditable="true"]'
].join(',');

function tabbables(node: HTMLElement): HTMLElement[] {
  return [...node.querySelectorAll<HTMLElement>(TABBABLE)].filter(
    (element) => element.tabIndex >= 0 && element.getClientRects().length > 0
  );
}

function onKeydown(event: KeyboardEvent): void {
  const top = stack.at(-1);
  if (!top || event.defaultPrevented) return;
  if (event.key === 'Escape') {
    event.preventDefault();
    event.stopPropagation();
    top.options.onEscape?.();
  } else if (event.key === 'Tab') {
    const items = tabbables(top.node);
    const active = document.activeElement;
    const first = items[0];
    const last = items.at(-1);
    if (!first || !last) {
      event.preventDefault();
      top.node.focus();
    } else if (!(active instanceof Node) || !top.node.contains(active)) {
      event.preventDefault();
      (event.shiftKey ? last : first).focus();
    } else if (event.shiftKey ? active === first : active === last) {
      event.preventDefault();
      (event.shiftKey ? last : first).focus();
    }
  }
}

function moveFocusIn(node: HTMLElement): void {
  if (node.contains(document.activeElement)) return;
  const target = node.querySelector<HTMLElement>('[data-autofocus]') ?? tabbables(node)[0] ?? node;
  target.focus({ preventScroll: true });
}

function push(layer: Layer): void {
  if (stack.length === 0) window.addEventListener('keydown', onKeydown);
  stack.push(layer);
  layer.opener = document.activeElement instanceof HTMLElement && document.activeElement !== document.body ? document.activeElement : null;
  queueMicrotask(() => {
    if (stack.includes(layer)) moveFocusIn(layer.node);
  });
}

function release(layer: Layer): void {
  const at = stack.indexOf(layer);
  if (at < 0) return;
  stack.splice(at, 1);
  if (stack.length === 0) window.removeEventListener('keydown', onKeydown);
  const active = document.activeElement;
  const focusLeftWithLayer = !active || active === document.body || layer.node.contains(active);
  if (layer.opener?.isConnected && focusLeftWithLayer) layer.opener.focus({ preventScroll: true });
  layer.opener = null;
}

export function dialogLayer(node: HTMLElement, options: DialogLayerOptions) {
  if (!node.hasAttribute('tabindex')) node.tabIndex = -1;
  const layer: Layer = { node, options, opener: null };
  if (options.open) push(layer);
  return {
    update(next: DialogLayerOptions) {
      layer.options = next;
      if (next.open && !stack.includes(layer)) push(layer);
      else if (!next.open) release(layer);
    },
    destroy() {
      release(layer);
    }
  };
}
