// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { waitLocale } from 'svelte-i18n';
import { Rejection, ScriptedTransport, settle } from '$lib/testing/scripted_transport';
import { toasts } from '$lib/stores/toasts';
import '$lib/i18n';
import { LEGACY_NOTES_KEY, NotesList } from './notes_list';

let transport: ScriptedTransport;
const legacy = [
  { id: 'a', text: 'first', timestamp: 1 },
  { id: 'b', text: 'second', timestamp: 2 }
];

beforeEach(async () => {
  await waitLocale('en');
  localStorage.clear();
  transport = new ScriptedTransport().install();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

describe('legacy notes', () => {
  it.each([
    ['moved', JSON.stringify(legacy), () => 2, [legacy], null],
    ['refused: the notes stay for the next start', JSON.stringify(legacy), () => new Rejection('disk full'), [legacy], JSON.stringify(legacy)],
    ['an empty list', '[]', () => 0, [], null],
    ['unreadable', '{oops', () => 0, [], null]
  ])('%s', async (_name, stored, answer, sent, left) => {
    localStorage.setItem(LEGACY_NOTES_KEY, stored);
    transport.answer('migrate_local_notes', answer);
    await new NotesList().migrateLegacyNotes();
    expect(transport.callsOf('migrate_local_notes').map((a) => a.notes)).toEqual(sent);
    expect(localStorage.getItem(LEGACY_NOTES_KEY)).toBe(left);
  });
});

describe('notes list', () => {
  it('puts a saved note first; a failed save is told and the note stays marked unsaved until a retry succeeds', async () => {
    transport.answer('list_notes', [{ id: 'old', text: 'old note', timestamp: 5 }]);
    let fail = true;
    transport.answer('save_note_text', () => (fail ? new Rejection('Permission denied') : null));
    const shown: string[] = [];
    toasts.subscribe((list) => list.forEach((toast) => shown.push(toast.message)));
    const list = new NotesList();
    await list.load();

    expect(list.save('   ')).toBeNull();
    const note = list.save('buy milk')!;
    await settle();
    expect(get(list.store).notes.map((n) => n.text)).toEqual(['buy milk', 'old note']);
    expect(get(list.store).unsaved.has(note.id)).toBe(true);
    expect(shown).toContain('Failed to save note');

    fail = false;
    list.retry(note.id);
    await settle();
    expect(get(list.store).unsaved.size).toBe(0);
    expect(transport.callsOf('save_note_text')).toEqual([{ note }, { note }]);
  });

  it('a delete waits for the save of the same note', async () => {
    const order: string[] = [];
    let finishSave: () => void = () => {};
    transport.answer('save_note_text', () => new Promise<void>((resolve) => (finishSave = () => (order.push('saved'), resolve()))));
    transport.answer('delete_note', () => void order.push('deleted'));
    const list = new NotesList();
    const note = list.save('draft')!;
    const removal = list.remove(note.id);
    await settle();
    expect(order).toEqual([]);
    finishSave();
    await removal;
    expect(order).toEqual(['saved', 'deleted']);
    expect(get(list.store).notes).toEqual([]);
  });

  it('an edit updates the note and answers the words learnt; a load failure gives an empty list', async () => {
    transport.fail('list_notes', 'broken');
    transport.answer('edit_note_with_vocabulary', { candidate_vocabulary: ['Kubernetes'] });
    const list = new NotesList();
    await list.load();
    expect(get(list.store).notes).toEqual([]);
    transport.answer('save_note_text', null);
    const note = list.save('cubernetes')!;
    expect(await list.edit(note.id, 'cubernetes', 'Kubernetes')).toEqual(['Kubernetes']);
    expect(get(list.store).notes[0].text).toBe('Kubernetes');
    expect(transport.callsOf('edit_note_with_vocabulary')).toEqual([
      { noteId: note.id, originalText: 'cubernetes', editedText: 'Kubernetes' }
    ]);
  });
});
