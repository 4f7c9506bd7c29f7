import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ScriptedTransport, settle } from '$lib/testing/scripted_transport';
import { HistoryPaging, type HistoryRecord } from './history_paging.svelte';

let bridge: ScriptedTransport;
let paging: HistoryPaging;
let stored: HistoryRecord[];

const record = (n: number): HistoryRecord => ({
  id: `r${n}`,
  text: `text ${n}`,
  timestamp: new Date(Date.UTC(2026, 0, 1, 0, 0, n)).toISOString()
});

function backEnd(count: number): void {
  stored = Array.from({ length: count }, (_, i) => record(count - i));
  bridge.answer('get_history_records', ({ limit, offset }: Record<string, unknown>) =>
    stored.slice(offset as number, (offset as number) + (limit as number))
  );
}

beforeEach(() => {
  bridge = new ScriptedTransport().install();
  paging = new HistoryPaging();
});

describe('paging', () => {
  it('loads 40 of 45, then asks for the next page only, then stops', async () => {
    backEnd(45);
    await paging.refresh();
    expect(paging.records).toHaveLength(40);
    expect(paging.hasMore).toBe(true);
    await paging.loadMore();
    expect(bridge.callsOf('get_history_records')).toEqual([
      { limit: 40, offset: 0 },
      { limit: 40, offset: 40 }
    ]);
    expect(paging.records.map((r) => r.id)).toEqual(stored.map((r) => r.id));
    expect(paging.hasMore).toBe(false);
  });

  it('pages through a long history one page per request, each record once', async () => {
    backEnd(130);
    await paging.refresh();
    while (paging.hasMore) await paging.loadMore();
    expect(bridge.callsOf('get_history_records').map((c) => c.offset)).toEqual([0, 40, 80, 120]);
    expect(paging.records.map((r) => r.id)).toEqual(stored.map((r) => r.id));
  });

  it.each([
    ['heard of', true],
    ['not heard of yet', false]
  ])('a record that arrived between pages and was %s leaves every record shown once', async (_, heard) => {
    backEnd(60);
    await paging.refresh();
    const arrived = record(99);
    stored.unshift(arrived);
    if (heard) paging.recordUpdated(arrived);
    await paging.loadMore();
    const expected = heard ? stored : stored.slice(1);
    expect(paging.records.map((r) => r.id)).toEqual(expected.map((r) => r.id));
  });

  it('asks no more than the maximum and then stops', async () => {
    backEnd(100);
    paging.settings = { retention_days: 7, max_records: 50 };
    await paging.refresh();
    await paging.loadMore();
    expect(bridge.callsOf('get_history_records')).toEqual([
      { limit: 40, offset: 0 },
      { limit: 10, offset: 40 }
    ]);
    expect(paging.hasMore).toBe(false);
    await paging.loadMore();
    expect(bridge.callsOf('get_history_records')).toHaveLength(2);
  });

  it('with exactly 40 stored, reports more once and then none', async () => {
    backEnd(40);
    await paging.refresh();
    expect(paging.hasMore).toBe(true);
    await paging.loadMore();
    expect(paging.records).toHaveLength(40);
    expect(paging.hasMore).toBe(false);
  });

  it('runs one refresh at a time; a request meanwhile only marks the list stale', async () => {
    let release!: (value: HistoryRecord[]) => void;
    bridge.answer('get_history_records', () => new Promise<HistoryRecord[]>((resolve) => (release = resolve)));
    const first = paging.refresh();
    await settle();
    await paging.refresh();
    expect(paging.stale).toBe(true);
    expect(bridge.callsOf('get_history_records')).toHaveLength(1);
    release([record(1)]);
    await first;
    expect(paging.stale).toBe(false);
  });

  it('does not load more before the first page', async () => {
    backEnd(10);
    await paging.loadMore();
    expect(bridge.callsOf('get_history_records')).toEqual([]);
  });
});

describe('settings', () => {
  it('cuts the limit when the maximum falls below it and reloads on save', async () => {
    backEnd(60);
    await paging.refresh();
    bridge.answer('save_history_settings', null);
    await paging.saveSettings({ retention_days: 7, max_records: 10 });
    expect(bridge.callsOf('save_history_settings')).toEqual([{ settings: { retention_days: 7, max_records: 10 } }]);
    expect(bridge.callsOf('get_history_records').at(-1)).toEqual({ limit: 10, offset: 0 });
    expect(paging.records).toHaveLength(10);
    expect(paging.hasMore).toBe(false);
  });

  it('marks loaded records stale when the settings arrive later', async () => {
    backEnd(60);
    await paging.refresh();
    bridge.answer('get_history_settings', { retention_days: 30, max_records: 20, extra: 'kept' });
    await paging.loadSettings();
    expect(paging.limit).toBe(20);
    expect(paging.hasMore).toBe(false);
    expect(paging.stale).toBe(true);
    expect(paging.settings.extra).toBe('kept');
  });
});

describe('live updates', () => {
  it('puts a new record first and drops the oldest beyond the limit', async () => {
    backEnd(45);
    await paging.refresh();
    paging.recordUpdated(record(99));
    expect(paging.records).toHaveLength(40);
    expect(paging.records[0]!.id).toBe('r99');
    expect(paging.records.at(-1)!.id).toBe('r7');
  });

  it('merges a known record in place; an unreadable time counts as oldest', async () => {
    backEnd(3);
    await paging.refresh();
    paging.recordUpdated({ id: 'r2', text: 'edited' });
    expect(paging.records.map((r) => r.id)).toEqual(['r3', 'r2', 'r1']);
    expect(paging.records[1]).toMatchObject({ text: 'edited', timestamp: record(2).timestamp });
    paging.recordUpdated({ id: 'rX', timestamp: 'not a time' });
    expect(paging.records.map((r) => r.id)).toEqual(['r3', 'r2', 'r1', 'rX']);
  });

  it('before the first load only marks the list stale', () => {
    paging.recordUpdated(record(1));
    expect(paging.records).toEqual([]);
    expect(paging.stale).toBe(true);
  });

  it('loads once when the home view shows, after the next frame, and again when stale', async () => {
    backEnd(5);
    const frames: (() => void)[] = [];
    paging = new HistoryPaging((run) => frames.push(run));
    paging.homeShown();
    paging.homeShown();
    expect(frames).toHaveLength(1);
    frames[0]!();
    await settle();
    expect(bridge.callsOf('get_history_records')).toHaveLength(1);
    paging.homeShown();
    expect(bridge.callsOf('get_history_records')).toHaveLength(1);
    paging.transcriptionCompleted(true);
    await settle();
    expect(frames).toHaveLength(1);
    expect(bridge.callsOf('get_history_records')).toHaveLength(2);
  });
});

describe('deleting', () => {
  it('reloads after a deletion and logs a missing record', async () => {
    backEnd(3);
    await paging.refresh();
    bridge.answer('delete_history_record', ({ recordId }: Record<string, unknown>) => recordId === 'r1');
    await paging.delete('r1');
    expect(bridge.callsOf('get_history_records')).toHaveLength(2);
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    await paging.delete('nope');
    expect(logged).toHaveBeenCalledWith('Record not found', 'nope');
    logged.mockRestore();
    expect(bridge.callsOf('get_history_records')).toHaveLength(2);
  });
});
