import { describe, expect, it } from 'vitest';
import { NoteBox } from './note_box';
import { isRealtimeModel } from '$lib/models/realtime_models';
import { joinLive, noteLength } from './note_dictation';

function box(text = '') {
  const seen: string[] = [];
  const note = new NoteBox((t) => seen.push(t));
  note.text = text;
  return { note, seen };
}

const page = (isRecording: boolean, status: string, lastTranscription = '') => ({ isRecording, status, lastTranscription });

describe('note box dictation', () => {
  it('appends the transcription once the page goes from transcribing to ready', () => {
    const { note } = box('Idea:');
    expect(note.pageChanged(page(true, 'Recording...')).shouldFocusTextarea).toBe(true);
    note.pageChanged(page(false, 'Transcribing...'));
    const signals = note.pageChanged(page(false, 'Ready', 'call Anna'));
    expect(signals).toEqual({ shouldFocusTextarea: false, shouldSaveNote: false, transcriptionAppended: true });
    expect(note.text).toBe('Idea: call Anna');
    // A later status change appends nothing again.
    note.pageChanged(page(false, 'Ready', 'call Anna'));
    expect(note.text).toBe('Idea: call Anna');
  });

  it('"Finish" while recording saves only after the transcription arrives, and never after an error', () => {
    const { note } = box();
    note.pageChanged(page(true, 'Recording...'));
    note.finishWhileRecording();
    expect(note.pageChanged(page(false, 'Transcribing...')).shouldSaveNote).toBe(false);
    expect(note.pageChanged(page(false, 'Ready', 'hello')).shouldSaveNote).toBe(true);
    expect(note.text).toBe('hello');

    const failed = box().note;
    failed.pageChanged(page(true, 'Recording...'));
    failed.finishWhileRecording();
    expect(failed.pageChanged(page(false, 'Error')).shouldSaveNote).toBe(false);
    expect(failed.pendingSave).toBe(false);
    expect(failed.pageChanged(page(false, 'Ready', 'late')).shouldSaveNote).toBe(false);
  });

  it('shows live text of its own session, and a cancelled recording restores the earlier text', () => {
    const { note } = box('Before');
    note.startLive(true);
    note.pageChanged(page(true, 'Recording...'));
    note.recordingStarted({ session_id: 's1' }, true);
    note.transcriptionUpdate({ session_id: 's1', text: 'live words' }, true);
    note.transcriptionUpdate({ session_id: 'other', text: 'not mine' }, true);
    note.transcriptionUpdate({ text: 'no session' }, true);
    expect(note.text).toBe('Before live words');
    note.recordingStopped({ session_id: 's1', phase: 'Cancelling' });
    expect(note.text).toBe('Before');
    expect(note.isLive).toBe(false);
  });

  it('in live mode the final transcription replaces the live text instead of being appended to it', () => {
    const { note } = box('Note');
    note.startLive(true);
    note.pageChanged(page(true, 'Recording...'));
    note.transcriptionUpdate({ session_id: 's2', text: 'draft tex' }, true);
    note.pageChanged(page(false, 'Transcribing...'));
    note.pageChanged(page(false, 'Ready', 'draft text.'));
    expect(note.text).toBe('Note draft text.');

    const empty = box('Note').note;
    empty.startLive(true);
    empty.pageChanged(page(true, 'Recording...'));
    empty.transcriptionUpdate({ session_id: 's3', text: 'only live' }, true);
    empty.pageChanged(page(false, 'Transcribing...'));
    empty.pageChanged(page(false, 'Ready', ''));
    expect(empty.text).toBe('Note only live');
  });

  it.each([
    ['', 'x', 'x'],
    ['a', 'b', 'a b'],
    ['a ', 'b', 'a b'],
    ['a', '\nb', 'a\nb']
  ])('joins %j and %j as %j', (base, live, joined) => expect(joinLive(base, live)).toBe(joined));

  it('counts words, or characters for CJK text; knows the realtime models', () => {
    expect(noteLength('  two words ')).toEqual({ count: 2, unit: 'words' });
    expect(noteLength('会议 at 3')).toEqual({ count: 7, unit: 'chars' });
    expect(noteLength('안녕')).toEqual({ count: 2, unit: 'chars' });
    expect(isRealtimeModel(' Soniox ', 'REALTIME')).toBe(true);
    expect(isRealtimeModel('qwen', 'qwen3-asr-flash-realtime-2025')).toBe(true);
    expect(isRealtimeModel('soniox', 'async')).toBe(false);
    expect(isRealtimeModel('local', 'whisper-cpp-turbo')).toBe(false);
    expect(isRealtimeModel('', '')).toBe(false);
  });
});
