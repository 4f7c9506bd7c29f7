// The shown records: filtered by the search text and grouped by the local day they were made.
import { timestampMillis, type HistoryRecord } from './history_record';

export function filterRecords(records: readonly HistoryRecord[], query: string): HistoryRecord[] {
  const needle = query.toLowerCase();
  if (!needle) return [...records];
  return records.filter((record) => (record.text ?? '').toLowerCase().includes(needle));
}

// The locale dates and times are written in: the interface language's own.
export function dateLocale(uiLocale: string | null | undefined): string {
  if (uiLocale === 'zh-Hans') return 'zh-CN';
  if (uiLocale === 'zh-Hant') return 'zh-TW';
  return uiLocale || 'en-US';
}

export interface DayGroup {
  key: string;
  title: string;
  records: HistoryRecord[];
}

function dayKey(date: Date): string {
  return `${date.getFullYear()}-${date.getMonth() + 1}-${date.getDate()}`;
}

export function groupByDay(
  records: readonly HistoryRecord[],
  now: Date,
  uiLocale: string | null | undefined,
  labels: { today: string; yesterday: string }
): DayGroup[] {
  const today = dayKey(now);
  const yesterdayDate = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  const yesterday = dayKey(yesterdayDate);
  const format = new Intl.DateTimeFormat(dateLocale(uiLocale), { year: 'numeric', month: 'long', day: 'numeric' });
  const groups = new Map<string, DayGroup>();
  for (const record of records) {
    const at = new Date(timestampMillis(record));
    const key = dayKey(at);
    let group = groups.get(key);
    if (!group) {
      const title = key === today ? labels.today : key === yesterday ? labels.yesterday : format.format(at);
      group = { key, title, records: [] };
      groups.set(key, group);
    }
    group.records.push(record);
  }
  return [...groups.values()];
}

export function timeOfDay(record: HistoryRecord, uiLocale: string | null | undefined): string {
  return new Intl.DateTimeFormat(dateLocale(uiLocale), { hour: 'numeric', minute: '2-digit' }).format(
    new Date(timestampMillis(record))
  );
}

// Typing settles for this long before the list filters; clearing the field filters at once.
export const SEARCH_DELAY_MS = 300;

export class DebouncedQuery {
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly apply: (query: string) => void) {}

  input(value: string): void {
    this.cancel();
    if (value === '') {
      this.apply('');
      return;
    }
    this.timer = setTimeout(() => {
      this.timer = null;
      this.apply(value);
    }, SEARCH_DELAY_MS);
  }

  cancel(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }
}
