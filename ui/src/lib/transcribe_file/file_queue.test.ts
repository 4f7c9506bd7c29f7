// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Rejection, ScriptedTransport, settle } from '$lib/testing/scripted_transport';
import {
  FileTranscription,
  HISTORY_KEY,
  SELECTED_MODEL_KEY,
  STORED_FINISHED_TASKS,
  storedTasks,
  type FileTranscriptionTask
} from './file_queue';

let transport: ScriptedTransport;

// Answers that the test releases one at a time, by file path.
function heldAnswers() {
  const waiting = new Map<string, (value: unknown) => void>();
  const answer = (args: Record<string, unknown>) =>
    new Promise((resolve) => waiting.set(args.filePath as string, resolve));
  const release = async (path: string, value: unknown) => {
    waiting.get(path)!(value);
    waiting.delete(path);
    await settle();
  };
  return { answer, release, waiting };
}

function stored(): FileTranscriptionTask[] {
  return JSON.parse(localStorage.getItem(HISTORY_KEY) ?? '[]');
}

function task(id: string, status: FileTranscriptionTask['status']): FileTranscriptionTask {
  return { id, fileName: `${id}.wav`, filePath: `/f/${id}.wav`, status, modelId: 'groq:whisper-large-v3' };
}

beforeEach(() => {
  localStorage.clear();
  transport = new ScriptedTransport().install();
  transport.answer('get_audio_duration', 61.5).answer('cancel_file_transcription', null);
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('file transcription queue', () => {
  it('runs one task at a time, timed for Groq and plain otherwise, and records each outcome', async () => {
    const held = heldAnswers();
    transport.answer('transcribe_file_timed', held.answer).answer('transcribe_file', held.answer);
    const queue = new FileTranscription();
    queue.initialize();
    queue.addFile('/media/a.wav');
    queue.addFile('/media/b.mp4', 'mistral:voxtral-mini-latest');
    queue.addFile('C:\\media\\c.mp3', 'groq:whisper-large-v3');
    await settle();

    expect([...held.waiting.keys()]).toEqual(['/media/a.wav']);
    expect(queue.getTasks().map((t) => t.status)).toEqual(['processing', 'queued', 'queued']);
    const timed = { text: 'one\ntwo', segments: [{ start: 0, end: 1.5, text: 'one' }] };
    await held.release('/media/a.wav', timed);
    await held.release('/media/b.mp4', 'plain text');
    await held.release('C:\\media\\c.mp3', new Rejection('Rate limited'));

    const tasks = queue.getTasks();
    expect(tasks.map((t) => [t.fileName, t.status, t.duration])).toEqual([
      ['a.wav', 'completed', 61.5],
      ['b.mp4', 'completed', 61.5],
      ['c.mp3', 'error', 61.5]
    ]);
    expect(tasks[0]).toMatchObject({ result: 'one\ntwo', timedResult: timed, modelId: 'groq:whisper-large-v3-turbo' });
    expect(tasks[1].timedResult).toBeUndefined();
    expect(tasks[2].error).toBe('Rate limited');
    expect(transport.callsOf('transcribe_file_timed').map((a) => a.modelId)).toEqual([
      'groq:whisper-large-v3-turbo',
      'groq:whisper-large-v3'
    ]);
    expect(transport.callsOf('transcribe_file')).toEqual([
      { filePath: '/media/b.mp4', modelId: 'mistral:voxtral-mini-latest', taskId: tasks[1].id }
    ]);
    expect(tasks[0].id).toMatch(/^task_\d+_[0-9a-z]{1,9}$/);
  });

  it('takes the stored model choice for files added without one', async () => {
    localStorage.setItem(SELECTED_MODEL_KEY, 'local:whisper-cpp-turbo');
    transport.answer('transcribe_file_timed', { text: 'x', segments: [] });
    const queue = new FileTranscription();
    queue.initialize();
    queue.addFile('/m/x.flac');
    await settle();
    expect(transport.callsOf('transcribe_file_timed')[0].modelId).toBe('local:whisper-cpp-turbo');
  });

  it('removing the running task cancels it, starts the next at once and ignores its late answer', async () => {
    const held = heldAnswers();
    transport.answer('transcribe_file_timed', held.answer);
    const queue = new FileTranscription();
    queue.initialize();
    queue.addFile('/m/first.wav');
    queue.addFile('/m/second.wav');
    await settle();
    const [first, second] = queue.getTasks();

    queue.removeTask(first.id);
    await settle();
    expect(transport.callsOf('cancel_file_transcription')).toEqual([{ taskId: first.id }]);
    expect([...held.waiting.keys()]).toEqual(['/m/first.wav', '/m/second.wav']);
    expect(queue.getTasks().map((t) => [t.id, t.status])).toEqual([[second.id, 'processing']]);

    await held.release('/m/first.wav', { text: 'late', segments: [] });
    expect(queue.isProcessing()).toBe(true);
    expect(queue.getTasks()).toHaveLength(1);
    await held.release('/m/second.wav', { text: 'done', segments: [] });
    expect(queue.getTasks()[0]).toMatchObject({ status: 'completed', result: 'done' });
    expect(queue.isProcessing()).toBe(false);
  });

  it('runs a task stored while processing again after a reload', async () => {
    localStorage.setItem(HISTORY_KEY, JSON.stringify([task('done', 'completed'), task('mid', 'processing')]));
    const held = heldAnswers();
    transport.answer('transcribe_file_timed', held.answer);
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    const queue = new FileTranscription();
    queue.initialize();
    await settle();

    expect(log).toHaveBeenCalledWith('[FileTranscription] Resuming queued tasks on startup');
    expect(transport.callsOf('transcribe_file_timed')).toEqual([
      { filePath: '/f/mid.wav', modelId: 'groq:whisper-large-v3', taskId: 'mid' }
    ]);
    await held.release('/f/mid.wav', { text: 'again', segments: [] });
    expect(stored().map((t) => [t.id, t.status, t.result])).toEqual([
      ['done', 'completed', undefined],
      ['mid', 'completed', 'again']
    ]);
  });

  it('keeps the newest finished tasks in storage, and every unfinished one, in list order', () => {
    const finished = Array.from({ length: STORED_FINISHED_TASKS + 2 }, (_, i) =>
      task(`f${i}`, i % 2 ? 'completed' : 'error')
    );
    const tasks = [task('q', 'queued'), ...finished, task('p', 'processing')];
    const kept = storedTasks(tasks).map((t) => t.id);
    expect(kept).toHaveLength(STORED_FINISHED_TASKS + 2);
    expect(kept.slice(0, 2)).toEqual(['q', 'f2']);
    expect(kept.slice(-2)).toEqual([`f${STORED_FINISHED_TASKS + 1}`, 'p']);
  });

  it('an unreadable stored list starts empty; edits and clearing are stored', () => {
    localStorage.setItem(HISTORY_KEY, '{not json');
    const queue = new FileTranscription();
    queue.initialize();
    expect(queue.getTasks()).toEqual([]);

    queue.setTasks([task('a', 'completed'), task('b', 'queued')]);
    queue.updateTaskResult('a', '  edited text \n');
    expect(stored()[0].result).toBe('edited text');
    queue.clearCompleted();
    expect(stored().map((t) => t.id)).toEqual(['b']);
  });

  it('hands every subscriber a copy at once and after each change until it unsubscribes', () => {
    const queue = new FileTranscription();
    queue.initialize();
    const seen: number[] = [];
    const stop = queue.subscribe((tasks) => {
      seen.push(tasks.length);
      tasks.push(task('mutated', 'queued'));
    });
    queue.setTasks([task('a', 'completed')]);
    stop();
    queue.clearCompleted();
    expect(seen).toEqual([0, 1]);
    expect(queue.getTasks()).toEqual([]);
  });
});
