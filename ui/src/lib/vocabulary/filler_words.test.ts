import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { ScriptedTransport, settle } from '$lib/testing/scripted_transport';
import { differsFromDefault, FILLER_SAVE_DELAY_MS, fillerExamples, FillerWordsEditor } from './filler_words';

let transport: ScriptedTransport;

beforeEach(() => {
  vi.useFakeTimers();
  transport = new ScriptedTransport().install();
  transport
    .answer('get_custom_filler_words', [])
    .answer('get_default_filler_words', (args: Record<string, unknown>) => (args.locale === 'de' ? ['äh', 'ähm'] : ['um', 'uh']))
    .answer('get_all_boolean_settings', { filler_words_case_insensitive: false })
    .answer('save_custom_filler_words', null)
    .answer('save_boolean_setting', null);
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => vi.useRealTimers());

describe('filler words', () => {
  it('shows the defaults while no custom list exists and saves 500 ms after the last key, at once on leaving', async () => {
    const editor = new FillerWordsEditor();
    await editor.open('en');
    expect(get(editor.store)).toMatchObject({ text: 'um\nuh', caseInsensitive: false, loaded: true });

    editor.edit('um\nuh\n  er  \n');
    vi.advanceTimersByTime(FILLER_SAVE_DELAY_MS - 1);
    editor.edit('um\nuh\ner\nhmm');
    vi.advanceTimersByTime(FILLER_SAVE_DELAY_MS - 1);
    expect(transport.callsOf('save_custom_filler_words')).toEqual([]);
    vi.advanceTimersByTime(1);
    await settle();
    expect(transport.callsOf('save_custom_filler_words')).toEqual([{ words: ['um', 'uh', 'er', 'hmm'] }]);

    editor.edit('um');
    editor.leave();
    vi.advanceTimersByTime(FILLER_SAVE_DELAY_MS);
    await settle();
    expect(transport.callsOf('save_custom_filler_words')).toHaveLength(2);
  });

  it('"Reset to Default" shows and saves the locale defaults; a new locale refreshes them without touching the text', async () => {
    transport.answer('get_custom_filler_words', ['like']);
    const editor = new FillerWordsEditor();
    await editor.open('en');
    expect(get(editor.store).text).toBe('like');
    await editor.localeChanged('de');
    expect(get(editor.store)).toMatchObject({ text: 'like', defaults: ['äh', 'ähm'] });
    await editor.resetToDefault('de');
    expect(get(editor.store).text).toBe('äh\nähm');
    expect(transport.callsOf('save_custom_filler_words')).toEqual([{ words: ['äh', 'ähm'] }]);
  });

  it('loads again on the next opening after a failed load, and only then', async () => {
    transport.fail('get_default_filler_words', 'offline');
    const editor = new FillerWordsEditor();
    await editor.open('en');
    expect(get(editor.store).loaded).toBe(false);
    transport.answer('get_default_filler_words', ['um']);
    await editor.open('en');
    await editor.open('en');
    expect(transport.callsOf('get_custom_filler_words')).toHaveLength(2);
    expect(get(editor.store).text).toBe('um');
  });

  it('tells a list that differs from the defaults, order aside, and picks the examples by locale', () => {
    expect(differsFromDefault('uh\num\n', ['um', 'uh'])).toBe(false);
    expect(differsFromDefault('um', ['um', 'uh'])).toBe(true);
    expect(differsFromDefault('um\nuh\ner', ['um', 'uh'])).toBe(true);
    expect(fillerExamples('zh-Hant').map((e) => e.entry)).toEqual(['呃', '嗯', 'um']);
    expect(fillerExamples('fr').map((e) => e.entry)).toEqual(['um', 'uh', 'hmm']);
  });
});
