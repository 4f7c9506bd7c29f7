// The local models as the models view knows them: the last status of each, the downloads this
// view started and still has to announce, and the requests in flight.
import { SvelteMap, SvelteSet } from 'svelte/reactivity';
import { CommandBindings } from '$bindings';
import type { CommandResult } from '$lib/bridge';
import { readLocalStatus, type LocalModelStatus } from './local_status';

export interface LocalModelHooks {
  // A download this view started has finished.
  onDownloadComplete(model: string): void;
  // A download request failed; the text goes to the page's error message.
  onDownloadFailed(message: string): void;
}

// While a download request runs, the status is asked for at this pace so that its progress shows.
export const PROGRESS_POLL_MS = 1000;

export class LocalModels {
  readonly status = new SvelteMap<string, LocalModelStatus>();
  readonly downloadRequested = new SvelteSet<string>();
  readonly busy = new SvelteSet<string>();
  // Why the last download request of a model was refused, shown where its progress would be.
  readonly failures = new SvelteMap<string, string>();
  cancelRunning = $state(false);

  constructor(private readonly hooks: LocalModelHooks) {}

  isReady(model: string): boolean {
    return this.status.get(model)?.ready === true;
  }

  apply(value: unknown): void {
    const next = readLocalStatus(value);
    if (!next) return;
    const model = next.model_id;
    const wasReady = this.status.get(model)?.ready === true;
    this.status.set(model, next);
    if (next.error && !next.ready) this.downloadRequested.delete(model);
    if (next.ready && !wasReady && this.downloadRequested.has(model)) {
      this.downloadRequested.delete(model);
      this.hooks.onDownloadComplete(model);
    }
  }

  private async call(label: string, request: Promise<CommandResult<unknown>>): Promise<boolean> {
    try {
      const answer = await request;
      if (answer.status === 'error') {
        console.error(`Failed to ${label}:`, answer.error);
        return false;
      }
      this.apply(answer.data);
      return true;
    } catch (error) {
      console.error(`Failed to ${label}:`, error);
      return false;
    }
  }

  refresh(model: string): Promise<boolean> {
    return this.call('get local model status', CommandBindings.getLocalModelStatus(model));
  }

  // One model after another, so the back end is never asked about all at once.
  async refreshAll(models: string[]): Promise<void> {
    for (const model of models) await this.refresh(model);
  }

  private downloadFailed(model: string, reason: string): void {
    this.downloadRequested.delete(model);
    this.failures.set(model, reason);
    this.hooks.onDownloadFailed(`Failed to download model: ${reason}`);
  }

  async download(model: string): Promise<void> {
    this.busy.add(model);
    this.downloadRequested.add(model);
    this.failures.delete(model);
    const poll = setInterval(() => void this.refresh(model), PROGRESS_POLL_MS);
    try {
      const answer = await CommandBindings.prepareLocalModel(model);
      if (answer.status === 'error') this.downloadFailed(model, String(answer.error));
      else this.apply(answer.data);
    } catch (error) {
      this.downloadFailed(model, error instanceof Error ? error.message : String(error));
    } finally {
      clearInterval(poll);
      this.busy.delete(model);
    }
  }

  async cancel(model: string): Promise<void> {
    if (this.cancelRunning) return;
    this.cancelRunning = true;
    try {
      await this.call('cancel local model download', CommandBindings.cancelLocalModelDownload(model));
    } finally {
      this.cancelRunning = false;
      this.busy.delete(model);
      this.downloadRequested.delete(model);
    }
  }

  // Answers whether the deletion ran; a model with a request in flight is left alone.
  async remove(model: string): Promise<boolean> {
    if (this.busy.has(model)) return false;
    this.busy.add(model);
    try {
      return await this.call('delete local model', CommandBindings.deleteLocalModel(model));
    } finally {
      this.busy.delete(model);
    }
  }
}
