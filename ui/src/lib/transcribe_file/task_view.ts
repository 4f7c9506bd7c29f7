// How the transcribe-file view shows its tasks: search, sorting, the row texts and what a
// download writes.
import { CommandBindings } from '$bindings';
import type { FileModel, FileTranscriptionTask } from './file_queue';

export type SortOrder = 'newest' | 'oldest' | 'name' | 'status';

const STATUS_ORDER = { processing: 0, queued: 1, completed: 2, error: 3 } as const;

export function matchesSearch(task: FileTranscriptionTask, search: string): boolean {
  const needle = search.toLowerCase();
  return task.fileName.toLowerCase().includes(needle) || (task.result ?? '').toLowerCase().includes(needle);
}

// Tasks come in list order (oldest first).
export function sortTasks(tasks: FileTranscriptionTask[], order: SortOrder): FileTranscriptionTask[] {
  const sorted = [...tasks];
  switch (order) {
    case 'newest':
      return sorted.reverse();
    case 'oldest':
      return sorted;
    case 'name':
      return sorted.sort((a, b) => a.fileName.localeCompare(b.fileName));
    case 'status':
      return sorted.sort((a, b) => STATUS_ORDER[a.status] - STATUS_ORDER[b.status]);
  }
}

// H:MM:SS from one hour upward, else M:SS.
export function formatDuration(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  const hours = Math.floor(whole / 3600);
  const minutes = Math.floor((whole % 3600) / 60);
  const secs = String(whole % 60).padStart(2, '0');
  return hours > 0 ? `${hours}:${String(minutes).padStart(2, '0')}:${secs}` : `${minutes}:${secs}`;
}

export function modelNameOf(modelId: string, models: FileModel[]): string {
  const known = models.find((model) => model.id === modelId);
  if (known) return known.name;
  const tail = modelId.slice(modelId.lastIndexOf(':') + 1);
  return tail || modelId;
}

// The first three lines of a completed task's trimmed result.
export function previewLines(result: string): string[] {
  return result.trim().split('\n').slice(0, 3);
}

// A service's answer inside an error text is JSON (often cut short): the row shows the message it
// holds in its place, after what the back end said before it.
const SERVICE_MESSAGE = /"(?:message|error_message|detail|error)"\s*:\s*"((?:[^"\\]|\\.)*)"/;

export function serviceMessage(error: string): string {
  const start = error.search(/[{[]/);
  if (start < 0) return error;
  const found = SERVICE_MESSAGE.exec(error.slice(start));
  if (!found) return error;
  let message: string;
  try {
    message = JSON.parse(`"${found[1]}"`) as string;
  } catch {
    return error;
  }
  const lead = error.slice(0, start).trimEnd().replace(/:$/, '');
  return lead ? `${lead}: ${message}` : message;
}

// The text a failed task's row shows: the page's own words for a refusal the back end words in
// English (a file of a format no service takes), else the service message of the error.
const UNSUPPORTED_FORMAT = /^Unsupported file format: (\.\S*)$/;

export function taskErrorText(error: string, translate: (key: string) => string): string {
  const unsupported = UNSUPPORTED_FORMAT.exec(error);
  if (unsupported) return `${translate('transcribeFile.errors.unsupportedFormat')}: ${unsupported[1]}`;
  return serviceMessage(error);
}

export type ExportFormat = 'srt' | 'txt';

// What a download writes. SRT comes from the timed segments; text is the result as it stands,
// edits included, falling back to the timed text.
export async function exportContent(task: FileTranscriptionTask, format: ExportFormat): Promise<string> {
  if (format === 'srt' && task.timedResult) return CommandBindings.convertToSrt<string>(task.timedResult);
  return task.result ?? task.timedResult?.text ?? '';
}

// The proposed file name: the task's file name without its extension, then the format's.
export function exportFileName(fileName: string, format: ExportFormat): string {
  const dot = fileName.lastIndexOf('.');
  return `${dot > 0 ? fileName.slice(0, dot) : fileName}.${format}`;
}
