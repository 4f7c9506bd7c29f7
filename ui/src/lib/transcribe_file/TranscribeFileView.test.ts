// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { get } from 'svelte/store';
import { ScriptedTransport, settle } from '$lib/testing/scripted_transport';
import { toasts } from '$lib/stores/toasts';
import TranscribeFileView from './TranscribeFileView.svelte';

let transport: ScriptedTransport;
let view: ReturnType<typeof mount> | undefined;

beforeEach(() => {
  localStorage.clear();
  transport = new ScriptedTransport().install();
  transport
    .answer('get_audio_duration', 3725)
    .answer('transcribe_file_timed', { text: 'line one\nline two\nline three\nline four', segments: [] });
});

afterEach(() => {
  if (view) unmount(view);
  view = undefined;
  document.body.innerHTML = '';
});

async function render() {
  view = mount(TranscribeFileView, { target: document.body, props: {} });
  await settle();
  flushSync();
}

describe('TranscribeFileView', () => {
  it('takes dropped media files, refuses a drop of none, shows the overlay while dragging and the first result lines', async () => {
    await render();
    expect(transport.listenerCount('drop')).toBe(1);

    transport.push('drag-enter', {});
    flushSync();
    expect(document.querySelector('[data-drop-overlay]')?.textContent).toContain('Drop files here');
    transport.push('drag-leave', {});
    flushSync();
    expect(document.querySelector('[data-drop-overlay]')).toBeNull();

    transport.push('drop', { paths: ['/home/me/readme.txt'] });
    expect(get(toasts).map((t) => [t.message, t.type])).toContainEqual(['Unsupported file format', 'error']);
    expect(transport.callsOf('transcribe_file_timed')).toEqual([]);

    const before = get(toasts).length;
    transport.push('drop', { paths: ['/home/me/talk.WAV', '/home/me/readme.txt'] });
    await settle();
    flushSync();
    expect(get(toasts)).toHaveLength(before);
    expect(transport.callsOf('transcribe_file_timed').map((a) => a.filePath)).toEqual(['/home/me/talk.WAV']);

    const row = document.querySelector('[data-task][data-status="completed"]')!;
    expect([...row.querySelectorAll('[data-preview] p')].map((p) => p.textContent)).toEqual(['line one', 'line two', 'line three']);
    expect(row.textContent).toContain('talk.WAV');
    expect(row.textContent).toContain('1:02:05');
    expect(document.querySelector('[data-task-count]')?.textContent).toBe('(1)');

    unmount(view!);
    view = undefined;
    expect(transport.listenerCount('drop')).toBe(0);
  });
});
