// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { ScriptedTransport, settle } from '$lib/testing/scripted_transport';
import ModelTestDialog from './ModelTestDialog.svelte';

let dialog: ReturnType<typeof mount> | null = null;
let bridge: ScriptedTransport;

beforeEach(() => {
  bridge = new ScriptedTransport().install();
});

afterEach(() => {
  if (dialog) unmount(dialog);
  dialog = null;
  document.body.innerHTML = '';
  delete (globalThis as { __MURMURPAD__?: unknown }).__MURMURPAD__;
});

const box = () => document.querySelector('[data-field="test-text"]') as HTMLTextAreaElement | null;

describe('ModelTestDialog', () => {
  it('starts empty, shows each new transcription while open, and is empty again when reopened', () => {
    const props = $state({ open: false, modelName: 'Large v3 Turbo', shortcut: 'Ctrl+Alt+Space', lastTranscription: 'from before' });
    dialog = mount(ModelTestDialog, { target: document.body, props });
    flushSync();
    expect(box()).toBeNull();

    props.open = true;
    flushSync();
    expect(document.querySelector('[data-model-test] h2')?.textContent).toBe('Test Large v3 Turbo');
    expect(document.querySelector('[data-model-test]')?.textContent).toContain('Ctrl+Alt+Space');
    expect(box()?.value).toBe('');
    expect(document.querySelector('[data-waiting]')?.textContent?.trim()).toBe('Waiting for speech...');

    props.lastTranscription = 'hello there';
    flushSync();
    expect(box()?.value).toBe('hello there');
    expect(document.querySelector('[data-waiting]')).toBeNull();

    props.open = false;
    flushSync();
    props.open = true;
    flushSync();
    expect(box()?.value).toBe('');
  });

  it('shows a test that gives the same words as the transcription before it', () => {
    const props = $state({ open: false, lastTranscription: 'did the build pass', transcriptions: 1 });
    dialog = mount(ModelTestDialog, { target: document.body, props });
    props.open = true;
    flushSync();
    expect(box()?.value).toBe('');

    props.transcriptions = 2;
    flushSync();
    expect(box()?.value).toBe('did the build pass');
    expect(document.querySelector('[data-waiting]')).toBeNull();
  });

  it('shows the test recording live, drops a cancelled one and stops listening when closed', async () => {
    const props = $state({ open: true, lastTranscription: '', transcriptions: 0 });
    dialog = mount(ModelTestDialog, { target: document.body, props });
    flushSync();
    await settle();
    const test = '0b6f1c1e-2a57-4d1b-9a3c-5d2f8e7a9b10';
    bridge.push('recording-started', { session_id: test });
    bridge.push('transcription-update', { session_id: '7c1d9e2f-0000-4000-8000-000000000000', text: 'another window' });
    bridge.push('transcription-update', { session_id: test, text: 'hello' });
    flushSync();
    expect(box()?.value).toBe('hello');
    bridge.push('transcription-update', { session_id: test, text: 'hello there' });
    props.lastTranscription = 'Hello there.';
    props.transcriptions = 1;
    flushSync();
    expect(box()?.value).toBe('Hello there.');

    const cancelled = '3e4f5a6b-7c8d-4e9f-a0b1-c2d3e4f5a6b7';
    bridge.push('recording-started', { session_id: cancelled });
    bridge.push('transcription-update', { session_id: cancelled, text: 'never mind' });
    flushSync();
    expect(box()?.value).toBe('never mind');
    bridge.push('recording-stopped', { session_id: cancelled, phase: 'Cancelling' });
    bridge.push('transcription-update', { session_id: cancelled, text: 'never mind again' });
    flushSync();
    expect(box()?.value).toBe('Hello there.');

    props.open = false;
    flushSync();
    expect(['recording-started', 'transcription-update', 'recording-stopped'].map((event) => bridge.listenerCount(event))).toEqual([0, 0, 0]);
  });
});
