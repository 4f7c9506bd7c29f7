// Closes a popup on a press outside the given elements or on Escape; presses inside keep it open.
export function closeOnOutside(elements: () => (HTMLElement | null | undefined)[], close: () => void): () => void {
  const onPointer = (event: MouseEvent) => {
    const target = event.target as Node | null;
    if (target && elements().some((element) => element?.contains(target))) return;
    close();
  };
  const onKey = (event: KeyboardEvent) => {
    if (event.key === 'Escape') close();
  };
  document.addEventListener('mousedown', onPointer, true);
  document.addEventListener('keydown', onKey);
  return () => {
    document.removeEventListener('mousedown', onPointer, true);
    document.removeEventListener('keydown', onKey);
  };
}
