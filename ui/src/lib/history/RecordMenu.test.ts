// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { waitLocale } from 'svelte-i18n';
import { translate } from '$lib/i18n';
import { ScriptedTransport, settle } from '$lib/testing/scripted_transport';
import RecordMenu from './RecordMenu.svelte';
import { HistoryActions } from './history_actions.svelte';
import type { HistoryRecord } from './history_record';
import { mediaErrorText } from './playback';
import { StylesCache } from './styles_cache.svelte';

const BASE: HistoryRecord = {
  id: 'r1',
  timestamp: '2026-12-16T09:00:00Z',
  text: 'Hello, world.',
  provider_id: 'groq',
  model: 'whisper-large-v3-turbo',
  duration_ms: 65_400
};

describe('the record menu', () => {
  let view: Record<string, unknown> | null = null;
  let transport: ScriptedTransport;
  let deleted: string[];

  beforeEach(async () => {
    await waitLocale('en');
    deleted = [];
    transport = new ScriptedTransport().answer('set_history_polish_state', BASE).install();
  });

  afterEach(() => {
    if (view) unmount(view);
    view = null;
    document.body.innerHTML = '';
  });

  function open(record: HistoryRecord, styles = new StylesCache(() => 'en')): void {
    const actions = new HistoryActions({ translate: (key) => key, onCopy: () => {}, styles, storage: () => localStorage });
    view = mount(RecordMenu, {
      target: document.body,
      props: { open: true, record, actions, styles, playingId: null, onPlay: () => {}, onDelete: (id: string) => void deleted.push(id) }
    });
    flushSync();
  }

  const item = (text: string) =>
    [...document.body.querySelectorAll<HTMLButtonElement>('[role=menuitem]')].find((button) =>
      button.textContent?.includes(text)
    );

  it.each([
    ['a polished record', { original_text: 'hello world', is_ai_polished: true }, 'undoAiPolish', false],
    ['an unpolished one with a polish', { original_text: 'hello world', ai_polished_text: 'Hi.' }, 'redoAiPolish', false],
    ['a polished one without its original', { is_ai_polished: true }, 'undoAiPolish', true],
    ['a record never polished', {}, 'redoAiPolish', true]
  ])('labels the toggle of %s', (_, fields, key, disabled) => {
    open({ ...BASE, ...fields });
    const toggle = document.body.querySelector<HTMLButtonElement>('[data-polish-toggle]')!;
    expect(toggle.textContent?.trim()).toBe(translate(`history.actions.${key}`));
    expect(toggle.disabled).toBe(disabled);
  });

  it('offers playback with the duration only with audio, and re-transcription only then', () => {
    open(BASE);
    expect(document.body.querySelector('[data-play]')).toBeNull();
    expect(item(translate('recording.retranscribe'))?.disabled).toBe(true);
    unmount(view!);
    open({ ...BASE, audio_path: 'audio/r1.wav' });
    expect(document.body.querySelector('[data-play]')?.textContent?.trim()).toBe('1m 5s');
    expect(item(translate('recording.retranscribe'))?.disabled).toBe(false);
  });

  it('names the model and deletes through the page', async () => {
    open(BASE);
    expect(document.body.querySelector('[data-model-label]')?.textContent).toBe('Groq Whisper L-V3 Turbo');
    document.body.querySelector<HTMLButtonElement>('[data-delete]')!.click();
    await settle();
    expect(deleted).toEqual(['r1']);
  });

  it('words each kind of player error', () => {
    expect([1, 2, 3, 4, 9].map(mediaErrorText)).toEqual([
      'Failed to play audio. Playback aborted.',
      'Failed to play audio. Network error.',
      'Failed to play audio. File format not supported.',
      'Failed to play audio. File not found or format not supported.',
      'Failed to play audio. Unknown error.'
    ]);
    expect(transport.calls).toEqual([]);
  });
});
