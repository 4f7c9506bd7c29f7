import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { ScriptedTransport, settle } from '$lib/testing/scripted_transport';
import { BubbleController } from './bubble_controller';
import { normaliseVocabularyLine, withoutLearnedTerms } from './phases';

const SESSION = '6F1C2A34-1111-4222-8333-944455556666';
const id = SESSION.toLowerCase();
let bridge: ScriptedTransport;
let bubble: BubbleController;

beforeEach(async () => {
  vi.useFakeTimers();
  bridge = new ScriptedTransport().install();
  for (const cmd of ['bubble_log', 'enable_enter_key_grab', 'disable_enter_key_grab', 'set_last_input_device', 'show_floating_bubble', 'set_bubble_click_through', 'hide_floating_bubble']) {
    bridge.answer(cmd, null);
  }
  bridge.answer('get_bubble_bootstrap_state', { active_session_id: null, phase: 'Ready', is_recording: false });
  bridge.answer('get_last_input_device', 'Built-in Microphone').answer('get_session_counts', { recording_count: 1, processing_count: 0 });
  bubble = new BubbleController();
  await bubble.start();
});

afterEach(() => {
  bubble.stop();
  vi.useRealTimers();
  delete (globalThis as { __MURMURPAD__?: unknown }).__MURMURPAD__;
});

const state = () => get(bubble.state);

describe('bubble sessions', () => {
  it('shows the recording, the last five transcript lines and keeps them through a transient error', async () => {
    bridge.push('recording-started', { session_id: SESSION, device_name: 'Built-in Microphone' });
    await settle();
    expect(state()).toMatchObject({ visible: true, status: 'recording', recording: true });
    const lines = ['one', 'two', ' ', 'three', 'four', 'five', 'six', 'seven'];
    bridge.push('transcription-update', { session_id: SESSION, text: lines.join('\n'), is_final: false });
    expect(state().lines).toEqual(['three', 'four', 'five', 'six', 'seven']);
    bridge.push('transcription-update', { session_id: SESSION, text: 'ignored', error: 'Realtime: Deadline Exceeded' });
    expect(state().lines).toEqual(['three', 'four', 'five', 'six', 'seven']);
    expect(state().error).toBeNull();
    bridge.push('transcription-update', { session_id: SESSION, text: 'x', error: 'quota used up' });
    expect(state().error).toBe('quota used up');
  });

  it('keeps the status of its session when the window is shown again', async () => {
    bridge.push('recording-started', { session_id: SESSION });
    bridge.push('recording-stopped', { session_id: SESSION, phase: 'Transcribing' });
    await settle();
    bridge.push('bubble-window-visibility', { visible: true });
    await settle();
    expect(state()).toMatchObject({ visible: true, status: 'transcribing' });
    bridge.push('bubble-phase', { session_id: SESSION, phase: 'Polishing' });
    bridge.push('bubble-window-visibility', { visible: true });
    await settle();
    expect(state().status).toBe('polishing');
  });

  it('moves through transcribing and polishing, with the hint after a second', async () => {
    bridge.push('recording-started', { session_id: SESSION });
    bridge.push('transcription-update', { session_id: SESSION, text: 'hello world' });
    bridge.push('recording-stopped', { session_id: SESSION, phase: 'Transcribing' });
    await settle();
    expect(state()).toMatchObject({ status: 'transcribing', processing: true, recording: false });
    bridge.push('bubble-polishing-thinking', { session_id: SESSION });
    expect(state().status).toBe('polishing');
    expect(state().lines).toEqual(['hello world']);
    vi.advanceTimersByTime(999);
    expect(state().hint).toBe(false);
    vi.advanceTimersByTime(1);
    expect(state().hint).toBe(true);
  });

  it('drops late events of a cancelled session and treats a non-UUID id as none', async () => {
    bridge.push('recording-started', { session_id: SESSION });
    bridge.push('bubble-clear-transcription', { session_id: SESSION });
    bridge.push('transcription-update', { session_id: SESSION, text: 'late' });
    expect(state().lines).toEqual([]);
    bridge.push('transcription-update', { session_id: 'not-a-uuid', text: 'stray' });
    expect(state().text).toBe('');
  });

  it('fades a typed result out and hides it', async () => {
    bridge.push('recording-started', { session_id: SESSION });
    bridge.push('bubble-phase', { session_id: SESSION, phase: 'Typing' });
    expect(state()).toMatchObject({ status: 'typing', fading: true });
    vi.advanceTimersByTime(500);
    expect(state()).toMatchObject({ visible: false, fading: false });
  });
});

describe('polish decisions', () => {
  const reject = () =>
    bridge.push('bubble-polish-rejected', { session_id: SESSION, rejected_text: 'Polished text', similarity_score: 0.123, similarity_threshold: 0.25 });

  it('accepts a held decision on Enter with its session id', async () => {
    bridge.answer('accept_polish_rejection', true);
    reject();
    expect(state()).toMatchObject({ status: 'polish-rejected', visible: true });
    expect(bridge.callsOf('enable_enter_key_grab')).toHaveLength(1);
    expect(bridge.callsOf('bubble_log')).toContainEqual({ message: '[POLISH-REJECTED] score=12.3% threshold=25.0%' });
    bridge.push('enter-key-pressed', null);
    await settle();
    expect(bridge.callsOf('accept_polish_rejection')).toEqual([{ sessionId: id }]);
    expect(state().polish).toBeNull();
  });

  it('restarts the countdown when the back end does not answer true, rejects when it runs out', async () => {
    bridge.answer('accept_polish_rejection', false).answer('reject_polish_rejection', true);
    reject();
    vi.advanceTimersByTime(2000);
    bridge.push('enter-key-pressed', null);
    await settle();
    expect(state().polish).not.toBeNull();
    expect(bridge.callsOf('enable_enter_key_grab')).toHaveLength(2);
    // A full 3 s again from the failed answer.
    vi.advanceTimersByTime(2999);
    expect(bridge.callsOf('reject_polish_rejection')).toHaveLength(0);
    vi.advanceTimersByTime(1);
    await settle();
    expect(bridge.callsOf('reject_polish_rejection')).toEqual([{ sessionId: id }]);
    expect(state().polish).toBeNull();
  });

  it('pauses the countdown while hovered', async () => {
    bridge.answer('reject_polish_rejection', true);
    reject();
    vi.advanceTimersByTime(1000);
    bridge.push('bubble-hover-state', { opacity: 1, hovering: true });
    vi.advanceTimersByTime(10000);
    expect(bridge.callsOf('reject_polish_rejection')).toHaveLength(0);
    bridge.push('bubble-hover-state', { opacity: 0.96, hovering: false });
    vi.advanceTimersByTime(2000);
    await settle();
    expect(bridge.callsOf('reject_polish_rejection')).toHaveLength(1);
  });
});

describe('new-word toast', () => {
  it('undoes learned words, rules written with an arrow or another case included', async () => {
    bridge.answer('get_vocabulary', 'Kubernetes\nkubectl → kube control\nPostgres\n  "KUBERNETES",\nteh -> the');
    bridge.answer('save_vocabulary', null);
    bridge.push('vocabulary-added', { terms: ['kubernetes', 'kubectl->kube control'] });
    await settle();
    expect(state().toast).toMatchObject({ message: 'New word: kubernetes +1', idle: true });
    expect(bridge.callsOf('set_bubble_click_through')).toEqual([{ enabled: false }]);
    await bubble.undoVocabulary();
    expect(bridge.callsOf('save_vocabulary')).toEqual([{ vocabulary: 'Postgres\nteh -> the' }]);
    expect(bridge.emitted).toEqual([{ event: 'vocabulary-updated', payload: 'Postgres\nteh -> the' }]);
    expect(state().toast).toBeNull();
    expect(bridge.callsOf('set_bubble_click_through')).toEqual([{ enabled: false }, { enabled: true }]);
  });

  it('leaves an idle bubble clickable only for the toast time', async () => {
    bridge.push('vocabulary-added', { terms: ['Murmurpad'] });
    await settle();
    expect(state()).toMatchObject({ visible: true });
    vi.advanceTimersByTime(3000);
    expect(state()).toMatchObject({ visible: false, toast: null });
    expect(bridge.callsOf('set_bubble_click_through')).toEqual([{ enabled: false }, { enabled: true }]);
    bridge.push('vocabulary-added', { terms: ['a', 'b', 'c', 'd', 'e', 'f', 'g'] });
    await settle();
    expect(bridge.callsOf('bubble_log')).toContainEqual({ message: '[VOCAB] added 7 term(s): a, b, c, d, e' });
  });

  it('normalises vocabulary lines and rules', () => {
    expect(normaliseVocabularyLine(' "teh" → "the" ')).toBe('teh -> the');
    expect(normaliseVocabularyLine('gonna ->')).toBe('gonna');
    expect(normaliseVocabularyLine('-> nothing')).toBe('');
    expect(normaliseVocabularyLine('，Postgres, ')).toBe('Postgres');
    expect(withoutLearnedTerms('a\nb', ['c'])).toBeNull();
  });
});

describe('watchdog', () => {
  it('runs only while the bubble shows', async () => {
    const rounds = () => bridge.callsOf('get_session_counts').length;
    // What is left once the one-off timers of a hide have run.
    const afterHide = () => {
      vi.advanceTimersByTime(9000);
      return vi.getTimerCount();
    };
    expect(afterHide()).toBe(0);
    bridge.push('bubble-window-visibility', { visible: true });
    await settle();
    for (const round of [1, 2]) {
      vi.advanceTimersByTime(3000);
      await settle();
      expect(rounds()).toBe(round);
    }
    bridge.push('bubble-window-visibility', { visible: false });
    await settle();
    expect(state().visible).toBe(false);
    expect(afterHide()).toBe(0);
    expect(rounds()).toBe(2);
  });

  it('hides a stale bubble once the back end has no session left', async () => {
    bridge.push('recording-started', { session_id: SESSION });
    await settle();
    bridge.answer('get_session_counts', { recording_count: 0, processing_count: 0 });
    vi.advanceTimersByTime(3000);
    await settle();
    expect(state().visible).toBe(false);
    expect(bridge.callsOf('bubble_log').some((call) => String(call.message).includes('[BUBBLE][GROUND_TRUTH_SYNC]'))).toBe(true);
  });

  it('leaves the error of a failed session up for its time, until the back end clears it', async () => {
    bridge.push('recording-started', { session_id: SESSION });
    bridge.push('recording-stopped', { session_id: SESSION, phase: 'Transcribing' });
    await settle();
    bridge.answer('get_session_counts', { recording_count: 0, processing_count: 0 });
    bridge.push('transcription-update', { session_id: SESSION, text: '', is_final: true, error: 'Network connection failed.' });
    vi.advanceTimersByTime(3000);
    await settle();
    expect(state()).toMatchObject({ visible: true, error: 'Network connection failed.' });
    bridge.push('bubble-clear-transcription', { session_id: SESSION });
    await settle();
    expect(state()).toMatchObject({ visible: false, error: null });
  });
});
