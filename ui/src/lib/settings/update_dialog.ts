// The one update dialog of the page: every update flow shows its messages here and waits for the
// answer. Each change is published as the DOM event "update-dialog-state"; the page renders it.
import { dispatchPageEvent } from '$lib/page_events';

export type UpdateDialogType = 'update-available' | 'no-updates' | 'downloading' | 'restart-required' | 'error';

export interface UpdateDialogState {
  show: boolean;
  type: UpdateDialogType;
  title: string;
  message: string;
  version?: string;
  releaseNotes?: string;
  progress?: number;
  downloadUrl?: string;
}

export const UPDATE_DIALOG_EVENT = 'update-dialog-state';

const hidden: UpdateDialogState = { show: false, type: 'no-updates', title: '', message: '' };

let state: UpdateDialogState = { ...hidden };
let pending: ((answer: boolean) => void) | null = null;

function publish(): void {
  dispatchPageEvent(UPDATE_DIALOG_EVENT, { ...state });
}

export function updateDialogState(): UpdateDialogState {
  return { ...state };
}

// Shows the dialog and answers what the user chose. A flow whose dialog another flow replaces
// gets false, so no caller waits for an answer that can no longer come.
export function showUpdateDialog(next: Omit<UpdateDialogState, 'show'>): Promise<boolean> {
  const replaced = pending;
  pending = null;
  replaced?.(false);
  state = { ...next, show: true };
  publish();
  return new Promise((resolve) => {
    pending = resolve;
  });
}

// Changes what the shown dialog says (the download progress) without touching its answer.
export function patchUpdateDialog(change: Partial<UpdateDialogState>): void {
  state = { ...state, ...change };
  publish();
}

export function closeUpdateDialog(answer: boolean): void {
  const waiting = pending;
  pending = null;
  state = { ...state, show: false };
  publish();
  waiting?.(answer);
}

export function resetUpdateDialogForTests(): void {
  pending = null;
  state = { ...hidden };
}
