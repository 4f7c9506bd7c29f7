import { beforeEach, describe, expect, it } from 'vitest';
import { ScriptedTransport } from '$lib/testing/scripted_transport';
import type { FileModel, FileTranscriptionTask } from './file_queue';
import { exportContent, exportFileName, formatDuration, matchesSearch, modelNameOf, previewLines, serviceMessage, sortTasks, taskErrorText } from './task_view';

const task = (fileName: string, status: FileTranscriptionTask['status'], result?: string): FileTranscriptionTask => ({
  id: fileName,
  fileName,
  filePath: `/f/${fileName}`,
  status,
  modelId: 'groq:whisper-large-v3',
  result
});

let transport: ScriptedTransport;
beforeEach(() => {
  transport = new ScriptedTransport().install();
});

describe('transcribe-file rows', () => {
  it.each([
    [0, '0:00'],
    [59.9, '0:59'],
    [61, '1:01'],
    [3599, '59:59'],
    [3600, '1:00:00'],
    [3725, '1:02:05']
  ])('shows %s seconds as %s', (seconds, text) => expect(formatDuration(seconds)).toBe(text));

  it('sorts and searches the list', () => {
    const tasks = [task('b.wav', 'error'), task('a.wav', 'completed', 'Hello World'), task('c.wav', 'processing'), task('d.wav', 'queued')];
    const names = (order: Parameters<typeof sortTasks>[1]) => sortTasks(tasks, order).map((t) => t.fileName);
    expect(names('newest')).toEqual(['d.wav', 'c.wav', 'a.wav', 'b.wav']);
    expect(names('oldest')).toEqual(['b.wav', 'a.wav', 'c.wav', 'd.wav']);
    expect(names('name')).toEqual(['a.wav', 'b.wav', 'c.wav', 'd.wav']);
    expect(names('status')).toEqual(['c.wav', 'd.wav', 'a.wav', 'b.wav']);
    expect(tasks.filter((t) => matchesSearch(t, 'WORLD')).map((t) => t.fileName)).toEqual(['a.wav']);
    expect(tasks.filter((t) => matchesSearch(t, 'B.W')).map((t) => t.fileName)).toEqual(['b.wav']);
  });

  it('names models from the list, else by the part after the last colon', () => {
    const models: FileModel[] = [{ id: 'groq:x', name: 'Large', provider: 'Groq', isLocal: false, supportsTimed: true }];
    expect(modelNameOf('groq:x', models)).toBe('Large');
    expect(modelNameOf('mistral:voxtral:latest', models)).toBe('latest');
    expect(modelNameOf('plain', models)).toBe('plain');
    expect(previewLines('\n one\ntwo\nthree\nfour \n')).toEqual(['one', 'two', 'three']);
  });

  it.each([
    [
      'Groq API failed (401 Unauthorized): {"error":{"message":"Invalid API Key","type":"invalid_request_error","code":"inv…',
      'Groq API failed (401 Unauthorized): Invalid API Key'
    ],
    ['Soniox failed: {"error_message":"Audio is \\"too\\" long"}', 'Soniox failed: Audio is "too" long'],
    ['{"detail":"Not Found"}', 'Not Found'],
    ['Mistral failed: {"object":"error","code":3001}', 'Mistral failed: {"object":"error","code":3001}'],
    ['Failed to read audio file: No such file', 'Failed to read audio file: No such file']
  ])('shows the service message of %s', (error, shown) => expect(serviceMessage(error)).toBe(shown));

  it.each([
    ['Unsupported file format: .txt', 'Nicht unterstütztes Dateiformat: .txt'],
    ['Unsupported file format: .', 'Nicht unterstütztes Dateiformat: .'],
    ['Groq: {"error":{"message":"bad key"}}', 'Groq: bad key'],
    ['Unsupported file format: .txt and more', 'Unsupported file format: .txt and more']
  ])('words %s in the page language', (error, shown) => {
    const german = (key: string) => (key === 'transcribeFile.errors.unsupportedFormat' ? 'Nicht unterstütztes Dateiformat' : key);
    expect(taskErrorText(error, german)).toBe(shown);
  });

  it('writes the edited result as text and the timed segments as SRT', async () => {
    transport.answer('convert_to_srt', (args: Record<string, unknown>) => `SRT of ${(args.result as { text: string }).text}`);
    const timed = { ...task('talk.final.mp4', 'completed', 'edited words'), timedResult: { text: 'original words', segments: [] } };
    expect(await exportContent(timed, 'txt')).toBe('edited words');
    expect(await exportContent(timed, 'srt')).toBe('SRT of original words');
    expect(await exportContent({ ...timed, result: undefined }, 'txt')).toBe('original words');
    expect(await exportContent(task('plain.wav', 'completed', 'plain'), 'txt')).toBe('plain');
    expect(exportFileName('talk.final.mp4', 'srt')).toBe('talk.final.srt');
    expect(exportFileName('noext', 'txt')).toBe('noext.txt');
  });
});
