import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ScriptedTransport, settle } from '$lib/testing/scripted_transport';
import { achievementToastContent, presentationOf } from './achievements';
import { HomeState, TOAST_DURATION_MS, type HomeEnvironment } from './home_state.svelte';
import { SHARE_TARGETS, shareText } from './sharing';

const ENGLISH: Record<string, string> = {
  'achievements.generic.title': 'Achievement unlocked!',
  'achievements.generic.description': 'Dictation progress now totals {total} characters.',
  'achievements.shareAmbassadorBronze.title': 'Share Ambassador · Bronze',
  'achievements.shareAmbassadorBronze.description': 'You’ve shared your Murmurpad stats {total} times.',
  'stats.share_caption': "I'm typing insanely fast with Murmurpad! #Murmurpad",
  'stats.characters': 'characters',
  'stats.cpm': 'CPM'
};

function translate(key: string, values?: Record<string, unknown>): string {
  const text = ENGLISH[key] ?? key;
  return text.replace(/\{(\w+)\}/g, (_, name: string) => String(values?.[name] ?? ''));
}

const SUMMARY = {
  total_characters: 10_000,
  total_recordings: 12,
  average_cpm: 212.6,
  speed_multiplier: 4.1,
  daily_streak_days: 2,
  weekly_streak: 1,
  total_minutes_saved: 30,
  share_stats: { total: 2 },
  completed_achievements: [{ id: 'milestone_classic_story', detail: 'Finished a classic at 10K.' }]
};

describe('achievement presentation', () => {
  it.each([
    ['milestone_epic_novel', '🏰', 'achievements.epicNovel.title'],
    ['share_ambassador_gold', '📤', 'achievements.shareAmbassadorGold.title'],
    ['zh_song_ci_walker_silver', '🪶', 'achievements.zhSongCiWalker.title'],
    ['zh_song_ci_walker_platinum', '🏅', 'achievements.generic.title'],
    ['something_new', '🏅', 'achievements.generic.title']
  ])('%s shows %s with %s', (id, emoji, titleKey) => {
    expect(presentationOf(id)).toMatchObject({ emoji, titleKey });
  });

  it('takes the detail, the share count or the compact total for the description', () => {
    expect(achievementToastContent('milestone_classic_story', SUMMARY, 10_000, null, 'en', translate).description).toBe(
      'Finished a classic at 10K.'
    );
    expect(achievementToastContent('share_ambassador_bronze', SUMMARY, 10_000, { total: 3 }, 'en', translate)).toEqual({
      id: 'share_ambassador_bronze',
      emoji: '📤',
      title: 'Share Ambassador · Bronze',
      description: 'You’ve shared your Murmurpad stats 3 times.'
    });
    expect(achievementToastContent('anything', null, 12_345, null, 'en', translate).description).toBe(
      'Dictation progress now totals 12.3K characters.'
    );
  });

  it('falls back to the built-in Chinese title, then to the key', () => {
    expect(achievementToastContent('zh_four_classics_gold', null, 0, null, 'zh-Hans', translate).title).toBe('四大名著大师');
    expect(achievementToastContent('milestone_grand_epic', null, 0, null, 'en', translate).title).toBe(
      'achievements.grandEpic.title'
    );
  });

  it('shares the caption, a line break and the figures', () => {
    expect(shareText(SUMMARY, 'en', translate)).toBe(
      "I'm typing insanely fast with Murmurpad! #Murmurpad\n10.0K characters · 213 CPM"
    );
  });
});

describe('home state', () => {
  let transport: ScriptedTransport;
  let env: HomeEnvironment & { viewed: number; clipboard: string[]; opened: string[]; confetti: number };

  beforeEach(() => {
    vi.useFakeTimers();
    transport = new ScriptedTransport()
      .answer('get_user_name', { name: 'Ada' })
      .answer('get_input_language', 'en')
      .answer('get_user_stats_summary', SUMMARY)
      .answer('get_pending_achievements', [])
      .answer('acknowledge_achievements', ['milestone_classic_story'])
      .answer('record_stats_share', { counted: true, share_stats: { total: 3 } })
      .install();
    const record = { viewed: 0, clipboard: [] as string[], opened: [] as string[], confetti: 0 };
    env = Object.assign(record, {
      locale: () => 'en',
      translate,
      hasPendingInput: () => false,
      onAchievementsViewed: () => void record.viewed++,
      launchConfetti: async () => void record.confetti++,
      writeClipboard: async (text: string) => void record.clipboard.push(text),
      openUrl: async (url: string) => void record.opened.push(url)
    });
  });

  afterEach(() => vi.useRealTimers());

  it('loads the name and the statistics in the input language, then shows pending achievements', async () => {
    transport.answer('get_pending_achievements', ['milestone_classic_story']);
    const state = new HomeState(env);
    await state.start();
    expect(state.userName).toBe('Ada');
    expect(state.initialLoading).toBe(false);
    expect(transport.callsOf('get_user_stats_summary')).toEqual([{ language: 'en' }]);
    expect(state.toast?.description).toBe('Finished a classic at 10K.');
    expect(state.hasPending).toBe(true);
  });

  it('keeps the numbers it had when a reload fails', async () => {
    const state = new HomeState(env);
    await state.start();
    transport.fail('get_user_stats_summary', 'Stats lock timeout in get_user_stats_summary');
    transport.fail('get_user_name', 'no user');
    await state.load('test');
    expect(state.summary?.total_characters).toBe(10_000);
    expect(state.userName).toBe('Ada');
  });

  it('opening the snapshot celebrates and acknowledges only while achievements are pending', async () => {
    const state = new HomeState(env);
    await state.start();
    await state.openSnapshot();
    expect(env.confetti).toBe(0);
    expect(transport.callsOf('acknowledge_achievements')).toHaveLength(0);

    state.snapshotOpen = false;
    state.showToast(['milestone_classic_story', 'share_ambassador_bronze'], 10_000, null);
    await state.openSnapshot();
    expect(state.toast).toBeNull();
    expect(env.confetti).toBe(1);
    expect(state.pendingIds).toEqual(['share_ambassador_bronze']);
    expect(env.viewed).toBe(1);
  });

  it('does not report viewed achievements when the acknowledgement fails', async () => {
    transport.fail('acknowledge_achievements', 'Stats lock timeout');
    const state = new HomeState(env);
    await state.start();
    state.showToast(['milestone_classic_story'], 10_000, null);
    await state.openSnapshot();
    expect(env.viewed).toBe(0);
    expect(state.pendingIds).toEqual(['milestone_classic_story']);
  });

  it('hides the toast after 12 s without acknowledging', async () => {
    const state = new HomeState(env);
    await state.start();
    state.showToast(['milestone_epic_novel'], 10_000, null);
    vi.advanceTimersByTime(TOAST_DURATION_MS - 1);
    expect(state.toast).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(state.toast).toBeNull();
    expect(transport.callsOf('acknowledge_achievements')).toHaveLength(0);
  });

  it('an unlock reloads and announces; an empty one changes nothing', async () => {
    const state = new HomeState(env);
    await state.start();
    const before = transport.callsOf('get_user_stats_summary').length;
    await state.onUnlocked({ ids: [], totalCharacters: 5 });
    expect(transport.callsOf('get_user_stats_summary')).toHaveLength(before);
    expect(state.toast).toBeNull();

    await state.onUnlocked({ ids: ['share_ambassador_bronze'], totalCharacters: 5, shareStats: { total: 9 } });
    expect(transport.callsOf('get_user_stats_summary')).toHaveLength(before + 1);
    expect(state.toast?.description).toBe('You’ve shared your Murmurpad stats 2 times.');
  });

  it('reloads 300 ms after a dictation', async () => {
    const state = new HomeState(env);
    await state.start();
    const before = transport.callsOf('get_user_stats_summary').length;
    state.scheduleReload('transcription_complete');
    vi.advanceTimersByTime(299);
    expect(transport.callsOf('get_user_stats_summary')).toHaveLength(before);
    vi.advanceTimersByTime(1);
    await settle();
    expect(transport.callsOf('get_user_stats_summary')).toHaveLength(before + 1);
  });

  it('shares through the clipboard and the browser, then counts the share once', async () => {
    const state = new HomeState(env);
    await state.start();
    const first = state.share(SHARE_TARGETS[0]);
    void state.share(SHARE_TARGETS[1]);
    await first;
    expect(env.clipboard).toEqual([shareText(SUMMARY, 'en', translate)]);
    expect(env.opened).toEqual([SHARE_TARGETS[0].url]);
    expect(transport.callsOf('record_stats_share')).toHaveLength(1);
    expect(state.summary?.share_stats).toEqual({ total: 3 });
    expect(state.sharing).toBe(false);
  });

  it('keeps the share count when the back end did not count the share', async () => {
    transport.answer('record_stats_share', { counted: false, share_stats: { total: 99 } });
    const state = new HomeState(env);
    await state.start();
    await state.share(SHARE_TARGETS[2]);
    expect(state.summary?.share_stats).toEqual({ total: 2 });
  });
});
