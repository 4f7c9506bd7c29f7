import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ScriptedTransport, settle } from '$lib/testing/scripted_transport';
import { VocabularyState, replacementLines, wordCount } from './vocabulary_autosave.svelte';

let bridge: ScriptedTransport;
let state: VocabularyState;

beforeEach(() => {
  vi.useFakeTimers();
  bridge = new ScriptedTransport().install();
  bridge
    .answer('save_vocabulary', null)
    .answer('save_text_replacements', null)
    .answer('save_boolean_setting', null)
    .answer('ga4_track_vocabulary_saved', null)
    .answer('ga4_track_vocabulary_validation_failed', null);
  state = new VocabularyState();
});

afterEach(() => {
  state.dispose();
  vi.useRealTimers();
});

function type(text: string, field: 'vocabulary' | 'replacements' = 'vocabulary'): void {
  state[field].text = text;
  state[field].input();
}

describe('the vocabulary autosave', () => {
  it('waits 3 s after the last keystroke, then reports success and clears after 3 s', async () => {
    type('Kubernetes');
    await vi.advanceTimersByTimeAsync(2000);
    type('Kubernetes\nPostgres');
    await vi.advanceTimersByTimeAsync(2999);
    expect(bridge.callsOf('save_vocabulary')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(bridge.callsOf('save_vocabulary')).toEqual([{ vocabulary: 'Kubernetes\nPostgres' }]);
    expect(state.vocabulary.status).toBe('✅ Vocabulary saved successfully');
    expect(bridge.callsOf('ga4_track_vocabulary_saved')).toEqual([{ wordCount: 2 }]);
    await vi.advanceTimersByTimeAsync(3000);
    expect(state.vocabulary.status).toBe('');
  });

  it('saves at once when the field is left with a save pending, and not otherwise', async () => {
    state.vocabulary.blur();
    await settle();
    expect(bridge.callsOf('save_vocabulary')).toEqual([]);
    type('Tauri');
    state.vocabulary.blur();
    await settle();
    expect(bridge.callsOf('save_vocabulary')).toEqual([{ vocabulary: 'Tauri' }]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(bridge.callsOf('save_vocabulary')).toHaveLength(1);
  });

  it("shows the back end's refusal and clears it after 5 s", async () => {
    bridge.fail('save_vocabulary', 'Vocabulary cannot exceed 100 words (one per line)');
    type(Array.from({ length: 101 }, (_, i) => `w${i}`).join('\n'));
    await vi.advanceTimersByTimeAsync(3000);
    expect(state.vocabulary.status).toBe('❌ Failed to save vocabulary: Vocabulary cannot exceed 100 words (one per line)');
    expect(bridge.callsOf('ga4_track_vocabulary_validation_failed')[0]).toMatchObject({ reason: 'save_failed' });
    await vi.advanceTimersByTimeAsync(4999);
    expect(state.vocabulary.status).not.toBe('');
    await vi.advanceTimersByTimeAsync(1);
    expect(state.vocabulary.status).toBe('');
  });
});

describe('the replacements autosave', () => {
  it('saves the trimmed non-empty lines 800 ms after the last edit, without usage events', async () => {
    type('  Contact 7 -> context7 \n\n foo -> bar', 'replacements');
    await vi.advanceTimersByTimeAsync(799);
    expect(bridge.callsOf('save_text_replacements')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(bridge.callsOf('save_text_replacements')).toEqual([{ replacements: ['Contact 7 -> context7', 'foo -> bar'] }]);
    expect(state.replacements.status).toBe('✅ Replacements saved');
    expect(bridge.callsOf('ga4_track_vocabulary_saved')).toEqual([]);
  });
});

describe('leaving the page', () => {
  it('sends scheduled saves at once, quietly, and nothing when none is scheduled', async () => {
    state.flush();
    type('Svelte');
    type('a -> b', 'replacements');
    state.flush();
    await settle();
    expect(bridge.callsOf('save_vocabulary')).toEqual([{ vocabulary: 'Svelte' }]);
    expect(bridge.callsOf('save_text_replacements')).toEqual([{ replacements: ['a -> b'] }]);
    expect(state.vocabulary.status).toBe('');
    expect(bridge.callsOf('ga4_track_vocabulary_saved')).toEqual([]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(bridge.callsOf('save_vocabulary')).toHaveLength(1);
  });
});

describe('loading and the case switch', () => {
  it('loads the texts and takes an unset switch as on; a failed load leaves the text empty', async () => {
    bridge.fail('get_vocabulary', 'disk').answer('get_text_replacements', ['a -> b', 'c -> d']).answer('get_boolean_setting', null);
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    await state.load();
    logged.mockRestore();
    expect(state.vocabulary.text).toBe('');
    expect(state.replacements.text).toBe('a -> b\nc -> d');
    expect(state.caseInsensitive).toBe(true);
    expect(bridge.callsOf('get_boolean_setting')).toEqual([{ settingName: 'TextReplacementCaseInsensitive' }]);
  });

  it('keeps the new switch value even when saving it fails', async () => {
    bridge.fail('save_boolean_setting', 'read-only');
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    await state.toggleCase(false);
    logged.mockRestore();
    expect(state.caseInsensitive).toBe(false);
    expect(bridge.callsOf('save_boolean_setting')).toEqual([{ settingName: 'TextReplacementCaseInsensitive', value: false }]);
  });

  it('counts words and rule lines', () => {
    expect(wordCount('  one two\n\nthree  ')).toBe(3);
    expect(wordCount('   ')).toBe(0);
    expect(replacementLines(' x \n\n  \ny')).toEqual(['x', 'y']);
  });
});
