// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { ScriptedTransport, settle } from '$lib/testing/scripted_transport';
import { waitLocale } from 'svelte-i18n';
import WelcomeBack from './WelcomeBack.svelte';
import type { HistoryRecord } from '$lib/history/history_record';

const SUMMARY = {
  total_characters: 10_000,
  total_recordings: 12,
  average_cpm: 212.6,
  speed_multiplier: 4.1,
  daily_streak_days: 2,
  weekly_streak: 1,
  total_minutes_saved: 30,
  share_stats: { total: 2 },
  completed_achievements: []
};

function records(): HistoryRecord[] {
  return [
    { id: 'a', timestamp: new Date().toISOString(), text: 'hello there', provider_id: 'groq', model: 'whisper-large-v3' },
    { id: 'b', timestamp: new Date().toISOString(), text: 'groceries list' }
  ];
}

describe('the home view', () => {
  let transport: ScriptedTransport;
  let view: Record<string, unknown> | null = null;
  let copied: string[];

  beforeEach(async () => {
    await waitLocale('en');
    copied = [];
    transport = new ScriptedTransport()
      .answer('get_user_name', { name: 'Ada' })
      .answer('get_input_language', 'en')
      .answer('get_user_stats_summary', SUMMARY)
      .answer('get_pending_achievements', [])
      .answer('get_all_styles', [])
      .answer('get_style_types', [])
      .answer('edit_history_record', null)
      .install();
  });

  afterEach(() => {
    if (view) unmount(view);
    view = null;
    document.body.innerHTML = '';
  });

  async function show(props: Record<string, unknown> = {}): Promise<void> {
    view = mount(WelcomeBack, {
      target: document.body,
      props: {
        historyRecords: records(),
        historySettings: { retention_days: 7, max_records: 1000 },
        isHistoryLoading: false,
        historyInitialLoadComplete: true,
        hasMoreHistory: false,
        onLoadMoreHistory: () => {},
        onDelete: () => {},
        onClearAll: () => {},
        onSaveSettings: () => {},
        onCopy: (text: string) => void copied.push(text),
        globalShortcut: 'Ctrl+Space',
        ...props
      }
    });
    await settle(30);
    flushSync();
  }

  const query = (selector: string) => document.body.querySelector<HTMLElement>(selector);

  it('greets the user, shows the pill and the goal at its percentage', async () => {
    await show();
    expect(query('[data-welcome-heading]')?.textContent).toBe('Welcome back, Ada');
    expect(query('[data-stats-pill]')?.textContent).toContain('10.0K');
    expect(query('[data-pending-dot]')).toBeNull();
    expect(query('[data-goal-name]')?.textContent).toBe('"War and Peace"');
    expect(query('[data-goal-bar]')?.dataset.goalBar).toBe('1');
  });

  it('welcomes a user who has not dictated yet, and welcomes back one who has', async () => {
    const cases: [number, string][] = [
      [0, 'Welcome, Ada'],
      [1, 'Welcome back, Ada']
    ];
    for (const [recordings, heading] of cases) {
      transport.answer('get_user_stats_summary', { ...SUMMARY, total_characters: recordings * 40, total_recordings: recordings });
      await show({ historyRecords: recordings === 0 ? [] : records().slice(0, 1) });
      expect(query('[data-welcome-heading]')?.textContent, String(recordings)).toBe(heading);
      if (view) unmount(view);
      view = null;
    }
  });

  it('puts the red dot on the pill while the page reports pending achievements', async () => {
    await show({ hasPendingAchievements: true });
    expect(query('[data-pending-dot]')).not.toBeNull();
  });

  it('names the product when the user has no name', async () => {
    transport.answer('get_user_name', { name: '' });
    await show();
    expect(query('[data-welcome-heading]')?.textContent).toBe('Welcome back, Murmurpad');
  });

  it('searches the records after the pause and tells when nothing matches', async () => {
    await show();
    query('[data-open-search]')!.click();
    flushSync();
    const field = query('[data-history-search="inline"]') as HTMLInputElement;
    field.value = 'GROCER';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    expect(document.body.querySelectorAll('[data-record]')).toHaveLength(2);
    await new Promise((resolve) => setTimeout(resolve, 320));
    flushSync();
    expect([...document.body.querySelectorAll<HTMLElement>('[data-record]')].map((row) => row.dataset.record)).toEqual(['b']);
    field.value = 'nothing like it';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    await new Promise((resolve) => setTimeout(resolve, 320));
    flushSync();
    expect(query('[data-history-no-results]')).not.toBeNull();
  });

  it('an edit that only adds spaces at the ends closes without a request', async () => {
    await show();
    query('[data-record="a"]')!.click();
    flushSync();
    const text = query('[data-edit-text]') as HTMLTextAreaElement;
    expect(text.value).toBe('hello there');
    text.value = '  hello there \n';
    text.dispatchEvent(new Event('input'));
    flushSync();
    query('[data-edit-save]')!.click();
    await settle();
    flushSync();
    expect(transport.callsOf('edit_history_record')).toEqual([]);
    expect(query('[data-edit-error]')).toBeNull();
  });

  it('shows the shortcut and the empty texts without records', async () => {
    await show({ historyRecords: [] });
    expect(query('[data-empty-shortcut]')?.textContent).toBe('Ctrl+Space');
  });
});
