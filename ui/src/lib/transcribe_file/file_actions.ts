// The platform steps of the transcribe-file view: the file dialogs, the file manager, the
// clipboard and the window's file drops.
import { CommandBindings } from '$bindings';
import { invoke, PageListeners } from '$lib/bridge';
import { translate } from '$lib/i18n';
import { toasts } from '$lib/stores/toasts';
import { ACCEPTED_EXTENSIONS, hasAcceptedExtension, type FileTranscriptionTask } from './file_queue';
import { exportContent, exportFileName, type ExportFormat } from './task_view';

export async function chooseFiles(): Promise<string[]> {
  const chosen = await invoke<string | string[] | null>('plugin:dialog|open', {
    options: { multiple: true, filters: [{ name: translate('transcribeFile.filters.media'), extensions: ACCEPTED_EXTENSIONS }] }
  });
  if (chosen === null || chosen === undefined) return [];
  return Array.isArray(chosen) ? chosen : [chosen];
}

// The dropped paths worth adding; a drop that brings none of them says so.
export function acceptDrop(paths: string[]): string[] {
  const accepted = paths.filter(hasAcceptedExtension);
  if (paths.length > 0 && accepted.length === 0) toasts.error(translate('transcribeFile.errors.unsupportedFormat'));
  return accepted;
}

// Listens to the window's drag notifications until the returned function runs.
export function listenToDrops(handlers: {
  onEnter: () => void;
  onLeave: () => void;
  onDrop: (paths: string[]) => void;
}): () => void {
  const listeners = new PageListeners();
  const paths = (payload: unknown): string[] => {
    const list = (payload as { paths?: unknown } | null)?.paths;
    return Array.isArray(list) ? list.filter((p): p is string => typeof p === 'string') : [];
  };
  Promise.all([
    listeners.add('drag-enter', handlers.onEnter),
    listeners.add('drag-leave', handlers.onLeave),
    listeners.add<unknown>('drop', (message) => handlers.onDrop(paths(message.payload)))
  ]).catch((error) => console.error('Failed to listen to file drops:', error));
  return () => listeners.releaseAll();
}

export async function copyText(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    toasts.success(translate('transcribeFile.copied'));
  } catch (error) {
    console.error('Failed to copy:', error);
  }
}

export async function downloadTask(task: FileTranscriptionTask, format: ExportFormat): Promise<void> {
  try {
    const content = await exportContent(task, format);
    const filterName = translate(format === 'srt' ? 'transcribeFile.filters.srt' : 'transcribeFile.filters.text');
    const path = await invoke<string | null>('plugin:dialog|save', {
      options: { defaultPath: exportFileName(task.fileName, format), filters: [{ name: filterName, extensions: [format] }] }
    });
    if (!path) return;
    const saved = await CommandBindings.saveTranscriptionResult(path, content);
    if (saved.status === 'error') {
      toasts.error(saved.error ? String(saved.error) : translate('transcribeFile.errors.saveFailed'));
      return;
    }
    toasts.success(translate('transcribeFile.fileSaved'));
    invoke('plugin:opener|reveal_item_in_dir', { paths: [path] }).catch((error) =>
      console.error('Failed to reveal the saved file:', error)
    );
  } catch (error) {
    toasts.error(error instanceof Error ? error.message : String(error));
  }
}
