// A local model's state as the back end answers it, and what the models view derives from it:
// progress, tone, status text and size.

export interface LocalModelStatus {
  model_id: string;
  ready: boolean;
  downloading: boolean;
  progress_stage: 'idle' | 'downloading' | 'verifying' | 'finalizing' | string;
  downloaded_bytes: number;
  total_bytes: number;
  current_file: string | null;
  error: string | null;
}

export type StatusTone = 'ready' | 'downloading' | 'error' | 'idle';

// Reads an answer or an event payload; none without a model id.
export function readLocalStatus(value: unknown): LocalModelStatus | null {
  if (!value || typeof value !== 'object') return null;
  const raw = value as Record<string, unknown>;
  if (typeof raw.model_id !== 'string' || !raw.model_id) return null;
  const count = (field: unknown) => (typeof field === 'number' && Number.isFinite(field) && field > 0 ? field : 0);
  return {
    model_id: raw.model_id,
    ready: raw.ready === true,
    downloading: raw.downloading === true,
    progress_stage: typeof raw.progress_stage === 'string' ? raw.progress_stage : 'idle',
    downloaded_bytes: count(raw.downloaded_bytes),
    total_bytes: count(raw.total_bytes),
    current_file: typeof raw.current_file === 'string' ? raw.current_file : null,
    error: typeof raw.error === 'string' && raw.error ? raw.error : null
  };
}

export function progressOf(status: LocalModelStatus | undefined): number {
  if (!status || !status.total_bytes) return 0;
  return Math.min(100, Math.max(0, Math.round((status.downloaded_bytes / status.total_bytes) * 100)));
}

export function isDownloading(status: LocalModelStatus | undefined): boolean {
  if (!status) return false;
  return status.downloading || (!status.ready && status.progress_stage !== 'idle');
}

export function toneOf(status: LocalModelStatus | undefined): StatusTone {
  if (!status) return 'idle';
  if (status.error && !status.ready) return 'error';
  if (isDownloading(status)) return 'downloading';
  return status.ready ? 'ready' : 'idle';
}

// The dictionary key of the status text, in the same precedence as the tone.
export function statusTextKey(status: LocalModelStatus | undefined): string {
  switch (toneOf(status)) {
    case 'error':
      return 'modelManager.status.downloadFailed';
    case 'downloading':
      if (status?.progress_stage === 'verifying') return 'modelManager.status.verifying';
      if (status?.progress_stage === 'finalizing') return 'modelManager.status.finalizing';
      return 'modelManager.status.downloading';
    case 'ready':
      return 'modelManager.status.readyBadge';
    default:
      return 'modelManager.status.notReady';
  }
}

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

// "1.50 GB", "670.0 MB": one decimal from 10 upward, two below.
export function formatBytes(bytes: number): string {
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  return `${value.toFixed(value >= 10 ? 1 : 2)} ${UNITS[unit]}`;
}

export function sizeText(status: LocalModelStatus | undefined): string | null {
  const bytes = status?.total_bytes || status?.downloaded_bytes || 0;
  return bytes > 0 ? formatBytes(bytes) : null;
}

export function megabytes(bytes: number): string {
  return (bytes / (1024 * 1024)).toFixed(1);
}
