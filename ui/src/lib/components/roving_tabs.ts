// A row of tabs (role=tablist with role=tab buttons) as one Tab stop: only the selected tab is in
// the Tab order, and the arrow keys, Home and End move to a neighbour and choose it, as tab rows
// of desktop toolkits do. Left and right follow the row's writing direction.

function tabs(list: HTMLElement): HTMLElement[] {
  return [...list.querySelectorAll<HTMLElement>('[role=tab]')].filter((tab) => !tab.matches(':disabled'));
}

// The selected tab takes the Tab stop; with none selected, the first does.
function placeStop(list: HTMLElement): void {
  const all = tabs(list);
  const selected = all.find((tab) => tab.getAttribute('aria-selected') === 'true') ?? all[0];
  for (const tab of all) tab.tabIndex = tab === selected ? 0 : -1;
}

export function rovingTabs(list: HTMLElement) {
  function onKeydown(event: KeyboardEvent): void {
    const all = tabs(list);
    const at = all.indexOf(event.target as HTMLElement);
    if (at < 0) return;
    const rtl = getComputedStyle(list).direction === 'rtl';
    const forward = rtl ? 'ArrowLeft' : 'ArrowRight';
    const back = rtl ? 'ArrowRight' : 'ArrowLeft';
    let next: HTMLElement | undefined;
    if (event.key === forward || event.key === 'ArrowDown') next = all[(at + 1) % all.length];
    else if (event.key === back || event.key === 'ArrowUp') next = all[(at - 1 + all.length) % all.length];
    else if (event.key === 'Home') next = all[0];
    else if (event.key === 'End') next = all.at(-1);
    if (!next) return;
    event.preventDefault();
    next.focus();
    next.click();
  }

  const observer = new MutationObserver(() => placeStop(list));
  observer.observe(list, { subtree: true, childList: true, attributes: true, attributeFilter: ['aria-selected'] });
  placeStop(list);
  list.addEventListener('keydown', onKeydown);
  return {
    destroy() {
      observer.disconnect();
      list.removeEventListener('keydown', onKeydown);
    }
  };
}
