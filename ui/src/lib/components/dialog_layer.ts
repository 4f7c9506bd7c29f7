// Every modal layer of a page (the dialogs and the onboarding overlay) goes through this action, so
// that they all answer the keyboard alike: the focus moves into a layer when it opens and stays
// inside it while it is the top one, Escape reaches the top layer only, and a layer that lets go
// gives the focus back to the element that had it when the layer opened.
//
// Escape is taken on the window after the page's own handlers: a control inside the layer that
// handles it itself (and says so with preventDefault) keeps it. Tab is kept inside by two
// invisible guards at the layer's ends that pass the focus round to the other end, since the web
// view reports Shift+Tab without its Shift and a key handler cannot tell the direction.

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
  guards: [HTMLElement, HTMLElement];
}

const stack: Layer[] = [];

// The element that last took the focus anywhere on the page: a button that turns disabled while
// its dialog opens (the update check) has dropped the focus by then, and still is the opener.
let lastFocused: HTMLElement | null = null;
let watchingFocus = false;
function rememberFocus(event: FocusEvent): void {
  if (event.target instanceof HTMLElement) lastFocused = event.target;
}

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
    (element) => !element.hasAttribute('data-focus-guard') && element.tabIndex >= 0 && element.getClientRects().length > 0
  );
}

function guard(): HTMLElement {
  const element = document.createElement('span');
  element.tabIndex = 0;
  element.dataset.focusGuard = '';
  element.setAttribute('aria-hidden', 'true');
  element.style.cssText = 'position: fixed; width: 1px; height: 1px; opacity: 0; pointer-events: none; outline: none';
  return element;
}

function onKeydown(event: KeyboardEvent): void {
  const top = stack.at(-1);
  if (!top || event.defaultPrevented || event.key !== 'Escape') return;
  event.preventDefault();
  event.stopPropagation();
  top.options.onEscape?.();
}

// A focus that reaches a guard goes round to the other end; one that lands outside the top layer
// (a press on the page behind, or Tab from the page's start) comes back to its first element.
function onFocusIn(event: FocusEvent): void {
  const top = stack.at(-1);
  const target = event.target;
  if (!top || !(target instanceof Node)) return;
  const [start, end] = top.guards;
  if (target !== start && target !== end && top.node.contains(target)) return;
  const items = tabbables(top.node);
  const next = target === start ? items.at(-1) : items[0];
  (next ?? top.node).focus({ preventScroll: true });
}

function moveFocusIn(node: HTMLElement): void {
  if (node.contains(document.activeElement)) return;
  const target = node.querySelector<HTMLElement>('[data-autofocus]') ?? tabbables(node)[0] ?? node;
  target.focus({ preventScroll: true });
}

function push(layer: Layer): void {
  if (stack.length === 0) {
    window.addEventListener('keydown', onKeydown);
    document.addEventListener('focusin', onFocusIn);
  }
  stack.push(layer);
  const active = document.activeElement;
  layer.opener = active instanceof HTMLElement && active !== document.body ? active : lastFocused;
  layer.node.prepend(layer.guards[0]);
  layer.node.append(layer.guards[1]);
  queueMicrotask(() => {
    if (stack.includes(layer)) moveFocusIn(layer.node);
  });
}

function release(layer: Layer): void {
  const at = stack.indexOf(layer);
  if (at < 0) return;
  stack.splice(at, 1);
  if (stack.length === 0) {
    window.removeEventListener('keydown', onKeydown);
    document.removeEventListener('focusin', onFocusIn);
  }
  layer.guards.forEach((element) => element.remove());
  const active = document.activeElement;
  const focusLeftWithLayer = !active || active === document.body || layer.node.contains(active);
  if (layer.opener?.isConnected && focusLeftWithLayer) giveFocusBack(layer.opener, layer.node);
  layer.opener = null;
}

// An opener still disabled by the work of its dialog (the update check runs until its dialog
// closes) takes the focus back once it is enabled, unless the user has moved the focus meanwhile.
// The opener comes back into view with the focus: a list beneath may have scrolled it away.
function giveFocusBack(opener: HTMLElement, layerNode: HTMLElement): void {
  opener.focus({ preventScroll: true });
  opener.scrollIntoView({ block: 'nearest' });
  if (document.activeElement === opener || !opener.matches(':disabled')) return;
  const stop = () => {
    observer.disconnect();
    document.removeEventListener('focusin', stop, true);
  };
  const observer = new MutationObserver(() => {
    if (opener.matches(':disabled')) return;
    stop();
    const active = document.activeElement;
    if (!active || active === document.body || layerNode.contains(active)) opener.focus({ preventScroll: true });
  });
  observer.observe(opener, { attributes: true, attributeFilter: ['disabled'] });
  document.addEventListener('focusin', stop, true);
}

export function dialogLayer(node: HTMLElement, options: DialogLayerOptions) {
  if (!watchingFocus) {
    document.addEventListener('focusin', rememberFocus, true);
    watchingFocus = true;
  }
  if (!node.hasAttribute('tabindex')) node.tabIndex = -1;
  const layer: Layer = { node, options, opener: null, guards: [guard(), guard()] };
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
