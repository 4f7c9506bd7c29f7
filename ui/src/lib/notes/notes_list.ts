// The saved notes: loaded from the back end, one file per note there, newest first here. Notes an
// earlier version kept in the page's local storage move to the back end once.
import { writable, type Readable } from 'svelte/store';
import { CommandBindings } from '$bindings';
import { unwrap } from '$lib/bridge';
import { translate } from '$lib/i18n';
import { toasts } from '$lib/stores/toasts';

export interface Note {
  id: string;
  text: string;
  timestamp: number;
}

export const LEGACY_NOTES_KEY = 'murmurpad_notes';

export interface NotesState {
  notes: Note[];
  // Notes whose save failed: shown, but not yet in the back end.
  unsaved: Set<string>;
}

export class NotesList {
  private readonly state = writable<NotesState>({ notes: [], unsaved: new Set() });
  private current: NotesState = { notes: [], unsaved: new Set() };
  private readonly pendingSaves = new Map<string, Promise<void>>();

  constructor() {
    this.state.subscribe((value) => (this.current = value));
  }

  get store(): Readable<NotesState> {
    return this.state;
  }

  // The legacy key goes only once its notes have moved (or it holds none to move).
  async migrateLegacyNotes(): Promise<void> {
    let raw: string | null;
    try {
      raw = localStorage.getItem(LEGACY_NOTES_KEY);
    } catch {
      return;
    }
    if (raw === null) return;
    let legacy: unknown;
    try {
      legacy = JSON.parse(raw);
    } catch {
      legacy = null;
    }
    if (Array.isArray(legacy) && legacy.length > 0) {
      try {
        const moved = unwrap(await CommandBindings.migrateLocalNotes<number>(legacy));
        console.log(`[Notes] Migrated ${moved} legacy notes`);
      } catch (error) {
        console.error('Failed to migrate legacy notes:', error);
        return;
      }
    }
    localStorage.removeItem(LEGACY_NOTES_KEY);
  }

  async load(): Promise<void> {
    let notes: Note[] = [];
    try {
      const answer = unwrap(await CommandBindings.listNotes<Note[]>());
      if (Array.isArray(answer)) notes = answer;
    } catch (error) {
      console.error('Failed to load notes:', error);
    }
    this.state.set({ notes, unsaved: new Set() });
  }

  // Saves a new note first in the list; nothing for a blank text.
  save(text: string): Note | null {
    if (!text.trim()) return null;
    const note: Note = { id: crypto.randomUUID(), text, timestamp: Date.now() };
    this.state.update((s) => ({ ...s, notes: [note, ...s.notes] }));
    this.send(note);
    return note;
  }

  // Tries a failed save again.
  retry(noteId: string): void {
    const note = this.current.notes.find((n) => n.id === noteId);
    if (note && this.current.unsaved.has(noteId)) this.send(note);
  }

  async remove(noteId: string): Promise<void> {
    // A save still on its way would bring the file back after its deletion.
    await this.pendingSaves.get(noteId);
    this.state.update((s) => ({ notes: s.notes.filter((n) => n.id !== noteId), unsaved: without(s.unsaved, noteId) }));
    try {
      unwrap(await CommandBindings.deleteNote(noteId));
    } catch (error) {
      console.error('Failed to delete note:', error);
    }
  }

  // Answers the words the back end learnt from the edit.
  async edit(noteId: string, originalText: string, editedText: string): Promise<string[]> {
    this.state.update((s) => ({ ...s, notes: s.notes.map((n) => (n.id === noteId ? { ...n, text: editedText } : n)) }));
    try {
      const answer = unwrap(
        await CommandBindings.editNoteWithVocabulary<{ candidate_vocabulary?: string[] }>(noteId, originalText, editedText)
      );
      return answer?.candidate_vocabulary ?? [];
    } catch (error) {
      console.error('Failed to edit note:', error);
      return [];
    }
  }

  private send(note: Note): void {
    const request = (async () => {
      try {
        unwrap(await CommandBindings.saveNoteText(note));
        this.state.update((s) => ({ ...s, unsaved: without(s.unsaved, note.id) }));
      } catch (error) {
        console.error('Failed to save note:', error);
        this.state.update((s) => ({ ...s, unsaved: new Set([...s.unsaved, note.id]) }));
        toasts.error(translate('notes.saveFailed'), 5000);
      } finally {
        this.pendingSaves.delete(note.id);
      }
    })();
    this.pendingSaves.set(note.id, request);
  }
}

function without(set: Set<string>, id: string): Set<string> {
  const copy = new Set(set);
  copy.delete(id);
  return copy;
}
