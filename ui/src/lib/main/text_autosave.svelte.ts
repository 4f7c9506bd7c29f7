// A text field that the back end stores: it saves a while after the last edit, at once when the
// field is left, and at once (quietly) when the page goes away. Its status tells how the last
// save went and clears itself after a while.

// The status texts, asked for when they are shown, so that they are in the current language.
export interface AutosaveTexts {
  saving: () => string;
  saved: () => string;
  failed: (error: string) => string;
}

export interface AutosaveOptions {
  delayMs: number;
  save: (text: string) => Promise<void>;
  texts: AutosaveTexts;
  onSaved?: (text: string) => void;
  onFailed?: (error: string) => void;
  label: string;
}

const SUCCESS_CLEAR_MS = 3000;
const FAILURE_CLEAR_MS = 5000;

export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export class TextAutosave {
  text = $state('');
  status = $state('');
  private timer: ReturnType<typeof setTimeout> | null = null;
  private statusTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly options: AutosaveOptions) {}

  get scheduled(): boolean {
    return this.timer !== null;
  }

  input = (): void => {
    this.cancel();
    this.setStatus('');
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.saveNow();
    }, this.options.delayMs);
  };

  blur = (): void => {
    if (!this.cancel()) return;
    void this.saveNow();
  };

  async saveNow(): Promise<void> {
    const text = this.text;
    this.setStatus(this.options.texts.saving());
    try {
      await this.options.save(text);
      this.setStatus(this.options.texts.saved(), SUCCESS_CLEAR_MS);
      this.options.onSaved?.(text);
    } catch (error) {
      const message = errorText(error);
      this.setStatus(this.options.texts.failed(message), FAILURE_CLEAR_MS);
      this.options.onFailed?.(message);
    }
  }

  // The page is going away: a scheduled save happens now, without status or usage events.
  flush(): void {
    if (!this.cancel()) return;
    this.options.save(this.text).catch((error: unknown) => console.error(`Failed to save ${this.options.label} on exit:`, error));
  }

  dispose(): void {
    this.flush();
    if (this.statusTimer) clearTimeout(this.statusTimer);
    this.statusTimer = null;
  }

  private cancel(): boolean {
    if (!this.timer) return false;
    clearTimeout(this.timer);
    this.timer = null;
    return true;
  }

  private setStatus(text: string, clearAfterMs?: number): void {
    if (this.statusTimer) clearTimeout(this.statusTimer);
    this.statusTimer = null;
    this.status = text;
    if (clearAfterMs === undefined) return;
    this.statusTimer = setTimeout(() => {
      this.statusTimer = null;
      this.status = '';
    }, clearAfterMs);
  }
}
