// Saving the edit dialog: what, if anything, goes to the back end.
import type { HistoryRecord } from './history_record';

export type EditOutcome = { kind: 'empty' } | { kind: 'unchanged' } | { kind: 'send'; text: string };

// Spaces at the ends are not an edit: the stored text is compared trimmed.
export function editOutcome(editText: string, record: Pick<HistoryRecord, 'text'>): EditOutcome {
  const text = editText.trim();
  if (!text) return { kind: 'empty' };
  if (text === (record.text ?? '').trim()) return { kind: 'unchanged' };
  return { kind: 'send', text };
}

// The record answered by the back end replaces its old self, or comes first when it is new.
export function replaceOrPrepend(records: readonly HistoryRecord[], updated: HistoryRecord): HistoryRecord[] {
  const index = records.findIndex((record) => record.id === updated.id);
  if (index < 0) return [updated, ...records];
  const next = [...records];
  next[index] = { ...next[index], ...updated };
  return next;
}
