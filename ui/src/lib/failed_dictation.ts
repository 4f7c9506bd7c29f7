// The last dictation whose transcription failed, as the back end keeps it until it is transcribed
// again or dismissed: the home view shows it with Retry and Dismiss, the bubble adds Retry to its
// error. Both follow "failed-dictation-changed".
import { writable } from 'svelte/store';
import { CommandBindings } from '$bindings';
import { PageListeners, unwrap } from '$lib/bridge';

export interface FailedDictation {
  sessionId: string;
  durationMs: number;
  // Unix milliseconds of the last failure.
  failedAt: number;
  // Why it failed, in the interface language.
  message: string;
  retrying: boolean;
}

export function readFailedDictation(value: unknown): FailedDictation | null {
  if (!value || typeof value !== 'object') return null;
  const raw = value as Record<string, unknown>;
  if (typeof raw.sessionId !== 'string' || !raw.sessionId) return null;
  const count = (field: unknown) => (typeof field === 'number' && Number.isFinite(field) && field > 0 ? field : 0);
  return {
    sessionId: raw.sessionId,
    durationMs: count(raw.durationMs),
    failedAt: count(raw.failedAt),
    message: typeof raw.message === 'string' ? raw.message : '',
    retrying: raw.retrying === true
  };
}

export class FailedDictationWatch {
  readonly current = writable<FailedDictation | null>(null);
  private readonly listeners = new PageListeners();
  // An announcement that came while the first read was on its way is newer than that read.
  private announced = false;

  async start(): Promise<void> {
    await this.listeners.add('failed-dictation-changed', (message) => {
      this.announced = true;
      this.current.set(readFailedDictation(message.payload));
    });
    try {
      const first = readFailedDictation(unwrap(await CommandBindings.getFailedDictation()));
      if (!this.announced) this.current.set(first);
    } catch (error) {
      console.error('Failed to read the failed dictation:', error);
    }
  }

  stop(): void {
    this.listeners.releaseAll();
  }

  // The retry runs on in the back end; its outcome comes back as announcements.
  retry(sessionId: string): void {
    CommandBindings.retryFailedDictation(sessionId)
      .then(unwrap)
      .catch((error: unknown) => console.error('Failed to retry the dictation:', error));
  }

  dismiss(sessionId: string): void {
    CommandBindings.dismissFailedDictation(sessionId)
      .then(unwrap)
      .catch((error: unknown) => console.error('Failed to dismiss the failed dictation:', error));
  }
}
