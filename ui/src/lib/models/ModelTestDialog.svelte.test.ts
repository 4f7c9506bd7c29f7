// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import ModelTestDialog from './ModelTestDialog.svelte';

let dialog: ReturnType<typeof mount> | null = null;

afterEach(() => {
  if (dialog) unmount(dialog);
  dialog = null;
  document.body.innerHTML = '';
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
});
