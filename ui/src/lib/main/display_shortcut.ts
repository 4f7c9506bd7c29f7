// The shortcut the views name when they tell the user how to start a dictation: the default
// recording shortcut of a new installation until the list has loaded.
export const DEFAULT_DISPLAY_SHORTCUT = 'Control+Option+Space';

export interface ShortcutLike {
  keys: string;
  action?: string;
  isDefault?: boolean;
  order?: number;
  enabled?: boolean;
  [field: string]: unknown;
}

function sortKey(shortcut: ShortcutLike): number {
  if (typeof shortcut.order === 'number') return shortcut.order;
  return shortcut.isDefault ? 0 : Number.POSITIVE_INFINITY;
}

// The default shortcut, else the first recording one, else the first; among the enabled ones
// when any is enabled. Answers null when it has no keys.
export function displayShortcut(shortcuts: readonly ShortcutLike[]): string | null {
  const sorted = [...shortcuts].sort((a, b) => sortKey(a) - sortKey(b));
  const enabled = sorted.filter((shortcut) => shortcut.enabled !== false);
  const pool = enabled.length > 0 ? enabled : sorted;
  const chosen =
    pool.find((shortcut) => shortcut.isDefault) ??
    pool.find((shortcut) => shortcut.action === 'Record' || shortcut.action === 'RecordWithEnter') ??
    pool[0];
  const keys = chosen?.keys.trim() ?? '';
  return keys ? keys : null;
}
