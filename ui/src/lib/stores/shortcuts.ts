// Shortcut records as the stores keep them, normalised from the back end's answer.

export type ShortcutMode = 'Hold' | 'Toggle' | 'SingleOrLong' | 'DoubleTap';

export interface Shortcut {
  id: string;
  keys: string;
  mode: ShortcutMode;
  action: string;
  isDefault: boolean;
  order: number;
  style_mode: unknown;
  [field: string]: unknown;
}

function readMode(mode: unknown): ShortcutMode {
  if (mode === 'Hold' || mode === 'Toggle' || mode === 'SingleOrLong' || mode === 'DoubleTap') return mode;
  if (mode === 'double_tap') return 'DoubleTap';
  return 'SingleOrLong';
}

// The mode as the back end reads it.
export function sentMode(mode: ShortcutMode): string {
  if (mode === 'SingleOrLong') return 'single_or_long';
  if (mode === 'DoubleTap') return 'double_tap';
  return mode;
}

export function normaliseShortcuts(answer: unknown): Shortcut[] {
  if (!Array.isArray(answer)) return [];
  return answer.map((raw) => {
    const record = (raw ?? {}) as Record<string, unknown>;
    return {
      ...record,
      id: String(record.id ?? ''),
      keys: String(record.keys ?? ''),
      action: typeof record.action === 'string' && record.action ? record.action : 'Record',
      mode: readMode(record.mode),
      isDefault: record.is_default === true,
      order: typeof record.order === 'number' ? record.order : 0,
      style_mode: record.style_mode ?? { type: 'auto' }
    };
  });
}
