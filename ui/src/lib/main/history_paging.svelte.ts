// The recording history as the main page holds it for the home view: loaded 40 at a time up to
// the user's maximum (each "load more" asks for the next 40 only), one request at a time, kept in
// step with records that change meanwhile.
import { CommandBindings } from '$bindings';
import { unwrap } from '$lib/bridge';

export const PAGE_SIZE = 40;

import type { HistoryRecord, HistorySettings } from '$lib/history/history_record';

export type { HistoryRecord, HistorySettings };

// A record as "history_record_updated" brings it: the back end sends whole records; fields it
// leaves out keep their loaded values.
export type HistoryUpdate = Partial<HistoryRecord> & { id: string };

export const DEFAULT_HISTORY_SETTINGS: HistorySettings = { retention_days: 7, max_records: 1000 };

function timeOf(record: HistoryRecord): number {
  const value: unknown = record.timestamp;
  const time =
    value instanceof Date ? value.getTime() : typeof value === 'string' ? Date.parse(value) : typeof value === 'number' ? value : NaN;
  return Number.isFinite(time) ? time : 0;
}

export function newestFirst(records: HistoryRecord[]): HistoryRecord[] {
  return [...records].sort((a, b) => timeOf(b) - timeOf(a));
}

export class HistoryPaging {
  records = $state<HistoryRecord[]>([]);
  settings = $state<HistorySettings>({ ...DEFAULT_HISTORY_SETTINGS });
  isLoading = $state(false);
  initialLoadComplete = $state(false);
  hasMore = $state(false);
  limit = $state(0);
  stale = $state(false);
  private initialScheduled = false;
  private firstRefreshEnded: () => void = () => {};
  // Settles once the first refresh has ended, loaded or failed.
  readonly firstRefresh = new Promise<void>((resolve) => (this.firstRefreshEnded = resolve));

  constructor(private readonly nextFrame: (run: () => void) => void = (run) => requestAnimationFrame(() => run())) {}

  private cap(): number {
    const max = this.settings.max_records;
    return max > 0 ? max : PAGE_SIZE;
  }

  // A requested limit within [1, the maximum]; else the current one, or a first page.
  clampLimit(requested?: number): number {
    if (requested === undefined) return this.limit > 0 ? this.limit : PAGE_SIZE;
    return Math.min(Math.max(1, Math.floor(requested)), this.cap());
  }

  private moreAfter(limit: number, answered: number, asked: number): boolean {
    const max = this.settings.max_records;
    return answered >= asked && (max > 0 ? limit < max : limit > 0);
  }

  private async fetch(limit: number, offset: number): Promise<HistoryRecord[]> {
    const records = unwrap(await CommandBindings.getHistoryRecords<HistoryRecord[]>(limit, offset));
    return Array.isArray(records) ? records : [];
  }

  refresh = async (requested?: number): Promise<void> => {
    if (this.isLoading) {
      this.stale = true;
      return;
    }
    const limit = this.clampLimit(requested);
    this.isLoading = true;
    try {
      const list = await this.fetch(limit, 0);
      this.records = list;
      this.limit = limit;
      this.initialLoadComplete = true;
      this.hasMore = this.moreAfter(limit, list.length, limit);
      this.stale = false;
    } catch (error) {
      console.error('Failed to refresh history:', error);
    } finally {
      this.isLoading = false;
      this.firstRefreshEnded();
    }
  };

  // The home view became visible.
  homeShown(): void {
    if (!this.initialLoadComplete) {
      if (this.initialScheduled || this.isLoading) return;
      this.initialScheduled = true;
      this.nextFrame(() => {
        this.initialScheduled = false;
        void this.refresh();
      });
      return;
    }
    if (this.stale && !this.isLoading) void this.refresh();
  }

  // Asks for the page after the loaded records only. A record that arrived meanwhile moves the
  // back end's list down by one, so a record already shown can come again: it is not added twice.
  loadMore = async (): Promise<void> => {
    if (!this.initialLoadComplete || this.isLoading || !this.hasMore) return;
    const next = Math.min(this.limit + PAGE_SIZE, this.cap());
    if (next <= this.limit) {
      this.hasMore = false;
      return;
    }
    const count = next - this.limit;
    this.isLoading = true;
    try {
      const page = await this.fetch(count, this.records.length);
      const known = new Set(this.records.map((record) => record.id));
      this.records = [...this.records, ...page.filter((record) => !known.has(record.id))];
      this.limit = next;
      this.hasMore = this.moreAfter(next, page.length, count);
    } catch (error) {
      console.error('Failed to refresh history:', error);
    } finally {
      this.isLoading = false;
    }
  };

  recordUpdated(record: HistoryUpdate): void {
    if (!this.initialLoadComplete) {
      this.stale = true;
      return;
    }
    const index = this.records.findIndex((existing) => existing.id === record.id);
    const merged =
      index >= 0
        ? this.records.map((existing, i) => (i === index ? { ...existing, ...record } : existing))
        : [record as HistoryRecord, ...this.records];
    this.records = newestFirst(merged).slice(0, this.limit > 0 ? this.limit : PAGE_SIZE);
  }

  // A dictation finished: the list is out of date, and reloads now when the home view shows.
  transcriptionCompleted(homeVisible: boolean): void {
    this.stale = true;
    if (homeVisible) this.homeShown();
  }

  async loadSettings(): Promise<void> {
    try {
      this.applySettings(unwrap(await CommandBindings.getHistorySettings<HistorySettings>()));
    } catch (error) {
      console.error('Failed to load history settings:', error);
    }
  }

  private applySettings(settings: HistorySettings): void {
    this.settings = settings;
    const max = settings.max_records;
    if (max > 0 && this.limit > max) {
      this.limit = max;
      this.hasMore = false;
    }
    if (this.initialLoadComplete) this.stale = true;
  }

  saveSettings = async (settings: HistorySettings): Promise<void> => {
    this.settings = settings;
    try {
      unwrap(await CommandBindings.saveHistorySettings(settings));
    } catch (error) {
      console.error('Failed to save history settings:', error);
    }
    const max = settings.max_records > 0 ? settings.max_records : Number.POSITIVE_INFINITY;
    await this.refresh(Math.min(this.limit > 0 ? this.limit : PAGE_SIZE, max));
  };

  delete = async (id: string): Promise<void> => {
    try {
      const deleted = unwrap(await CommandBindings.deleteHistoryRecord<boolean>(id));
      if (deleted === true) await this.refresh();
      else console.error('Record not found', id);
    } catch (error) {
      console.error('Record not found', id, error);
    }
  };

  // Throws the back end's error so that the page can show it.
  async clearAll(): Promise<void> {
    unwrap(await CommandBindings.clearAllHistory());
    await this.refresh();
  }
}
