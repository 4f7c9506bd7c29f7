// The rows of the shortcut table: stored shortcuts in their order, then rows being added, and
// which keys each row may still take.
import type { Shortcut, ShortcutMode } from '$lib/stores/shortcuts';
import { EMPTY_OPTION, RECORD_OPTION } from './shortcut_format';

export interface PendingRow {
  id: string;
  keys: string;
  mode: ShortcutMode;
  action: string;
}

export interface Row {
  id: string;
  keys: string;
  mode: ShortcutMode;
  action: string;
  isDefault: boolean;
  pending: boolean;
  styleMode: unknown;
}

export const MODES: { value: ShortcutMode; label: string; short: string }[] = [
  { value: 'SingleOrLong', label: 'system.shortcuts.mode.singleOrLong', short: 'system.shortcuts.mode.singleOrLongShort' },
  { value: 'Hold', label: 'system.shortcuts.mode.hold', short: 'system.shortcuts.mode.hold' },
  { value: 'Toggle', label: 'system.shortcuts.mode.toggle', short: 'system.shortcuts.mode.toggle' },
  { value: 'DoubleTap', label: 'system.shortcuts.mode.doubleTap', short: 'system.shortcuts.mode.doubleTapShort' }
];

export const TASKS = ['RecordWithEnter', 'Record', 'ExecuteInstruction', 'Enter', 'Cancel', 'PastePrevious'];

export function taskLabelKey(task: string): string {
  return `system.shortcuts.action.${task.charAt(0).toLowerCase()}${task.slice(1)}`;
}

export function newPendingRow(now: number = Date.now()): PendingRow {
  return { id: `__pending-${now}`, keys: '', mode: 'SingleOrLong', action: 'Record' };
}

export function tableRows(shortcuts: Shortcut[], pending: PendingRow[]): Row[] {
  const stored = [...shortcuts]
    .sort((a, b) => a.order - b.order)
    .map((s) => ({ id: s.id, keys: s.keys, mode: s.mode, action: s.action, isDefault: s.isDefault, pending: false, styleMode: s.style_mode }));
  return [...stored, ...pending.map((p) => ({ ...p, isDefault: false, pending: true, styleMode: { type: 'auto' } }))];
}

const comparable = (keys: string) => keys.trim().toLowerCase();

// Keys count as taken when another row has them in any letter case.
export function keysTaken(keys: string, rows: Row[], exceptId: string): boolean {
  const wanted = comparable(keys);
  return wanted !== '' && rows.some((row) => row.id !== exceptId && comparable(row.keys) === wanted);
}

export function suggestedKeys(mac: boolean): string[] {
  return [
    ...(mac ? ['Fn'] : []),
    'RightOption',
    'RightCommand',
    'MouseMiddle',
    mac ? 'Option+Space' : 'Alt+Space',
    'RightShift',
    'RightControl',
    'Option+Command',
    'Control+Command',
    'Control+Option',
    'Shift+Command',
    'Option+Shift',
    'Control+Shift',
    'MouseX1',
    'MouseX2',
    'Command',
    'Option',
    'Shift',
    'Control'
  ];
}

// The keys menu of a row: its own keys, the suggestions nobody uses, and recording new ones.
export function keyOptions(row: Row, rows: Row[], mac: boolean): string[] {
  const own = comparable(row.keys);
  const free = suggestedKeys(mac).filter((keys) => comparable(keys) !== own && !keysTaken(keys, rows, row.id));
  return [...(row.pending && !row.keys ? [EMPTY_OPTION] : []), ...(row.keys ? [row.keys] : []), ...free, RECORD_OPTION];
}

const STYLE_DECORATIONS = /[!.。！✨🥰🏸😊\s]+$/u;

// A style's name in the style column, without its trailing punctuation and emoji.
export function styleChoiceLabel(name: string): string {
  return name.replace(STYLE_DECORATIONS, '');
}

export type StyleChoice = { type: 'none' } | { type: 'auto' } | { type: 'specific'; style_id: string };

export function styleChoiceValue(mode: unknown): string {
  const record = (mode ?? {}) as { type?: unknown; style_id?: unknown };
  if (record.type === 'none') return 'none';
  if (record.type === 'specific' && typeof record.style_id === 'string') return record.style_id;
  return 'auto';
}

export function styleChoiceFromValue(value: string): StyleChoice {
  if (value === 'none' || value === 'auto') return { type: value };
  return { type: 'specific', style_id: value };
}
