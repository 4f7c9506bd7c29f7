// A history record as the list shows it, and what its fields tell about it.

export interface HistoryRecord {
  id: string;
  timestamp: string | number;
  text: string;
  original_text?: string | null;
  ai_polished_text?: string | null;
  is_ai_polished?: boolean;
  hotwords?: string[];
  duration_ms?: number;
  model?: string | null;
  provider_id?: string | null;
  audio_path?: string | null;
  style_id?: string | null;
  app_name?: string | null;
  window_title?: string | null;
  input_title?: string | null;
  input_mode?: string | null;
  [field: string]: unknown;
}

export interface HistorySettings {
  retention_days: number;
  max_records: number;
  [field: string]: unknown;
}

export type PolishState = 'undo' | 'redo' | 'disabled';

export function polishState(record: HistoryRecord): PolishState {
  if (!record.original_text) return 'disabled';
  if (record.is_ai_polished) return 'undo';
  if (record.ai_polished_text) return 'redo';
  return 'disabled';
}

// The text that the polish toggle puts on the clipboard before it switches.
export function polishTargetText(record: HistoryRecord, state: 'undo' | 'redo'): string {
  if (state === 'undo') return record.original_text || record.text;
  return record.ai_polished_text || record.text;
}

// An unreadable time stamp counts as the oldest.
export function timestampMillis(record: Pick<HistoryRecord, 'timestamp'>): number {
  const millis = new Date(record.timestamp).getTime();
  return Number.isFinite(millis) ? millis : 0;
}

// "45s", or "2m 5s" from a minute on; the dictionary gives the unit symbols.
export function durationLabel(durationMs: number, units: { seconds: string; minutes: string }): string {
  const total = Math.round(durationMs / 1000);
  if (total < 60) return `${total}${units.seconds}`;
  return `${Math.floor(total / 60)}${units.minutes} ${total % 60}${units.seconds}`;
}

function pad(value: number, width = 2): string {
  return String(value).padStart(width, '0');
}

export function exportFileName(now: Date, format: 'txt' | 'md'): string {
  const stamp =
    `${now.getUTCFullYear()}${pad(now.getUTCMonth() + 1)}${pad(now.getUTCDate())}_` +
    `${pad(now.getUTCHours())}${pad(now.getUTCMinutes())}${pad(now.getUTCSeconds())}`;
  return `Murmurpad_${stamp}.${format}`;
}

// The record's local time and its length: "Murmurpad_20261216_093005_1m5s.wav".
export function audioFileName(record: Pick<HistoryRecord, 'timestamp' | 'duration_ms'>): string {
  const at = new Date(timestampMillis(record));
  const stamp =
    `${at.getFullYear()}${pad(at.getMonth() + 1)}${pad(at.getDate())}_` +
    `${pad(at.getHours())}${pad(at.getMinutes())}${pad(at.getSeconds())}`;
  const seconds = Math.round((record.duration_ms ?? 0) / 1000);
  const length = seconds < 60 ? `${seconds}s` : `${Math.floor(seconds / 60)}m${seconds % 60}s`;
  return `Murmurpad_${stamp}_${length}.wav`;
}

// What the main page hands the home view for its history list.
export interface HistoryListProps {
  historyRecords: HistoryRecord[];
  historySettings: HistorySettings;
  isHistoryLoading: boolean;
  historyInitialLoadComplete: boolean;
  hasMoreHistory: boolean;
  onLoadMoreHistory: () => unknown;
  onDelete: (id: string) => unknown;
  onClearAll: () => unknown;
  onSaveSettings: (settings: HistorySettings) => unknown;
  onCopy: (text: string) => unknown;
  globalShortcut?: string | null;
}
