// One boolean setting of the back end: loaded at creation, saved when written, and following
// the back end's "setting-changed" announcements.
import { get, writable } from 'svelte/store';
import { CommandBindings } from '$bindings';
import { listen, type UnlistenFn } from '$lib/bridge';
import * as analytics from '$lib/analytics';
import type { Source } from '$lib/analytics';
import { toasts } from './toasts';

export interface BooleanSettingState {
  value: boolean;
  loading: boolean;
  error: string | null;
  loaded: boolean;
}

// Settings travel by their squashed name: underscores removed, lower case.
export function squashSettingName(name: string): string {
  return name.replaceAll('_', '').toLowerCase();
}

export class BooleanSettingStore {
  readonly squashed: string;
  private readonly state;
  private unlisten: UnlistenFn | null = null;
  private released = false;
  readonly ready: Promise<void>;

  constructor(
    readonly name: string,
    readonly defaultValue: boolean
  ) {
    this.squashed = squashSettingName(name);
    this.state = writable<BooleanSettingState>({ value: defaultValue, loading: true, error: null, loaded: false });
    this.ready = this.reload();
    void this.follow();
  }

  subscribe = (run: (state: BooleanSettingState) => void) => this.state.subscribe(run);

  get value(): boolean {
    return get(this.state).value;
  }

  // Writing saves, once loaded and when the value changes.
  set value(next: boolean) {
    const current = get(this.state);
    if (!current.loaded || current.value === next) return;
    void this.save(next);
  }

  async reload(): Promise<void> {
    this.state.update((s) => ({ ...s, loading: true }));
    let value = this.defaultValue;
    let error: string | null = null;
    try {
      const answer = await CommandBindings.getBooleanSetting<boolean | null>(this.squashed);
      if (answer.status === 'ok') value = typeof answer.data === 'boolean' ? answer.data : this.defaultValue;
      else error = String(answer.error);
    } catch (failure) {
      error = String(failure);
    }
    this.state.set({ value, loading: false, error, loaded: true });
  }

  // A failed save must not look saved: the previous value comes back and the user is told.
  async save(value: boolean, { source = 'ui' as Source, track = true } = {}): Promise<boolean> {
    const previous = get(this.state).value;
    this.state.update((s) => ({ ...s, value, loading: true }));
    try {
      const answer = await CommandBindings.saveBooleanSetting(this.squashed, value);
      if (answer.status === 'error') throw answer.error;
      this.state.update((s) => ({ ...s, loading: false, error: null }));
      if (track) this.announce(value, source);
      return true;
    } catch (error) {
      const text = error instanceof Error ? error.message : String(error);
      this.state.update((s) => ({ ...s, value: previous, loading: false, error: text }));
      toasts.error(text);
      return false;
    }
  }

  private announce(value: boolean, source: Source): void {
    analytics.trackSettingToggled(this.squashed, value, source);
    if (this.squashed === 'analytics') {
      analytics.trackAnalyticsToggled(value);
      analytics.followAnalyticsSetting(value);
    }
  }

  private async follow(): Promise<void> {
    try {
      const unlisten = await listen<{ setting?: unknown; value?: unknown }>('setting-changed', ({ payload }) => {
        if (typeof payload?.setting !== 'string' || squashSettingName(payload.setting) !== this.squashed) return;
        if (typeof payload.value !== 'boolean') return;
        const value = payload.value;
        this.state.update((s) => ({ ...s, value, loaded: true, loading: false }));
        this.announce(value, 'system');
      });
      if (this.released) unlisten();
      else this.unlisten = unlisten;
    } catch (error) {
      console.debug(`Listener of setting-changed for ${this.squashed} skipped:`, error);
    }
  }

  cleanup(): void {
    this.released = true;
    this.unlisten?.();
    this.unlisten = null;
  }
}
