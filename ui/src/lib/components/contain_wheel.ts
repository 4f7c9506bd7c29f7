// Keeps the mouse wheel inside an overlay: the page behind it never scrolls. A wheel over a part
// of the overlay that can still scroll that way scrolls it; any other is dropped.

function canScroll(element: HTMLElement, deltaY: number): boolean {
  const style = getComputedStyle(element);
  if (!/(auto|scroll)/.test(style.overflowY) || element.scrollHeight <= element.clientHeight) return false;
  if (deltaY < 0) return element.scrollTop > 0;
  return element.scrollTop + element.clientHeight < element.scrollHeight - 1;
}

export function containWheel(overlay: HTMLElement) {
  function onWheel(event: WheelEvent): void {
    for (let at = event.target as HTMLElement | null; at && at !== overlay; at = at.parentElement) {
      if (canScroll(at, event.deltaY)) return;
    }
    event.preventDefault();
  }
  overlay.addEventListener('wheel', onWheel, { passive: false });
  return {
    destroy() {
      overlay.removeEventListener('wheel', onWheel);
    }
  };
}
