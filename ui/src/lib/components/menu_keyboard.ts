// The keyboard of a pop-up menu (role=menu) as desktop menus answer it: opening moves the focus to
// the first item, the arrow keys walk the enabled items round, Home and End go to the ends,
// Return and Space press the item (the items are buttons), and Escape or Tab close the menu with
// the focus back on the button that opened it. Items of a nested menu that shows belong to the walk.

export interface MenuKeyboardOptions {
  // The button that opened the menu; it takes the focus back on Escape.
  trigger: HTMLElement | null;
  close: () => void;
}

function items(menu: HTMLElement): HTMLElement[] {
  return [...menu.querySelectorAll<HTMLElement>('[role=menuitem]')].filter(
    (item) => !item.matches(':disabled') && item.getClientRects().length > 0
  );
}

export function menuKeyboard(menu: HTMLElement, options: MenuKeyboardOptions) {
  let current = options;
  for (const item of menu.querySelectorAll<HTMLElement>('[role=menuitem]')) item.tabIndex = -1;
  queueMicrotask(() => items(menu)[0]?.focus());

  function onKeydown(event: KeyboardEvent): void {
    const list = items(menu);
    const at = list.indexOf(document.activeElement as HTMLElement);
    let next: HTMLElement | undefined;
    switch (event.key) {
      case 'ArrowDown':
        next = list[(at + 1) % list.length];
        break;
      case 'ArrowUp':
        next = list[(at - 1 + list.length) % list.length];
        break;
      case 'Home':
        next = list[0];
        break;
      case 'End':
        next = list.at(-1);
        break;
      case 'Escape':
        // Kept from the dialog beneath, whose Escape would close it with the menu.
        event.preventDefault();
        event.stopPropagation();
        current.close();
        current.trigger?.focus();
        return;
      case 'Tab':
        current.close();
        return;
      default:
        return;
    }
    event.preventDefault();
    next?.focus();
  }

  menu.addEventListener('keydown', onKeydown);
  return {
    update(next: MenuKeyboardOptions) {
      current = next;
      for (const item of menu.querySelectorAll<HTMLElement>('[role=menuitem]')) item.tabIndex = -1;
    },
    destroy() {
      menu.removeEventListener('keydown', onKeydown);
    }
  };
}
