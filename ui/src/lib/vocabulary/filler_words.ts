// The filler-word list of the style editor's dialog: loading the custom or default words, saving
// them shortly after typing, the case switch and the reset to the locale's defaults.
import { writable, type Readable } from 'svelte/store';
import { CommandBindings } from '$bindings';
import { unwrap } from '$lib/bridge';
import { nonEmptyLines } from './replacement_preview';

export const FILLER_SAVE_DELAY_MS = 500;

export interface FillerExample {
  entry: string;
  original: string;
  replaced: string;
}

const CHINESE_EXAMPLES: FillerExample[] = [
  { entry: '呃', original: '呃，我觉得', replaced: '我觉得' },
  { entry: '嗯', original: '嗯，好的', replaced: '好的' },
  { entry: 'um', original: 'um, I think', replaced: 'I think' }
];

const EXAMPLES: FillerExample[] = [
  { entry: 'um', original: 'um, I think', replaced: 'I think' },
  { entry: 'uh', original: 'uh, let me see', replaced: 'let me see' },
  { entry: 'hmm', original: "hmm, that's interesting", replaced: "that's interesting" }
];

export function fillerExamples(locale: string): FillerExample[] {
  return locale.startsWith('zh') ? CHINESE_EXAMPLES : EXAMPLES;
}

// Whether the text's words differ from the default list, order aside.
export function differsFromDefault(text: string, defaults: string[]): boolean {
  const words = nonEmptyLines(text).sort();
  const reference = [...defaults].sort();
  return words.length !== reference.length || words.some((word, i) => word !== reference[i]);
}

export interface FillerState {
  text: string;
  defaults: string[];
  caseInsensitive: boolean;
  loading: boolean;
  loaded: boolean;
}

export class FillerWordsEditor {
  private readonly state = writable<FillerState>({
    text: '',
    defaults: [],
    caseInsensitive: true,
    loading: false,
    loaded: false
  });
  private current: FillerState = { text: '', defaults: [], caseInsensitive: true, loading: false, loaded: false };
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor() {
    this.state.subscribe((value) => (this.current = value));
  }

  get store(): Readable<FillerState> {
    return this.state;
  }

  private patch(change: Partial<FillerState>): void {
    this.state.update((s) => ({ ...s, ...change }));
  }

  // Loads the lists unless a load has already succeeded.
  async open(locale: string): Promise<void> {
    if (this.current.loaded || this.current.loading) return;
    this.patch({ loading: true });
    try {
      const [custom, defaults, settings] = await Promise.all([
        CommandBindings.getCustomFillerWords<string[]>().then(unwrap),
        CommandBindings.getDefaultFillerWords<string[]>(locale || 'en').then(unwrap),
        CommandBindings.getAllBooleanSettings<Record<string, boolean>>()
          .then(unwrap)
          .catch(() => ({}) as Record<string, boolean>)
      ]);
      const words = custom.length > 0 ? custom : defaults;
      this.patch({
        text: words.join('\n'),
        defaults,
        caseInsensitive: settings?.filler_words_case_insensitive ?? true,
        loaded: true
      });
    } catch (error) {
      console.error('Failed to load filler words:', error);
    } finally {
      this.patch({ loading: false });
    }
  }

  // A new interface locale brings its default list; the text stays as it is.
  async localeChanged(locale: string): Promise<void> {
    if (!this.current.loaded) return;
    try {
      const defaults = unwrap(await CommandBindings.getDefaultFillerWords<string[]>(locale || 'en'));
      this.patch({ defaults });
    } catch (error) {
      console.error('Failed to load default filler words:', error);
    }
  }

  edit(text: string): void {
    this.patch({ text });
    clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = undefined;
      void this.save();
    }, FILLER_SAVE_DELAY_MS);
  }

  // Leaving the text area saves at once.
  leave(): void {
    clearTimeout(this.timer);
    this.timer = undefined;
    void this.save();
  }

  async save(): Promise<void> {
    try {
      unwrap(await CommandBindings.saveCustomFillerWords(nonEmptyLines(this.current.text)));
    } catch (error) {
      console.error('Failed to save filler words:', error);
    }
  }

  async setCaseInsensitive(value: boolean): Promise<void> {
    this.patch({ caseInsensitive: value });
    try {
      unwrap(await CommandBindings.saveBooleanSetting('FillerWordsCaseInsensitive', value));
    } catch (error) {
      console.error('Failed to save filler words case setting:', error);
    }
  }

  async resetToDefault(locale: string): Promise<void> {
    clearTimeout(this.timer);
    this.timer = undefined;
    try {
      const defaults = unwrap(await CommandBindings.getDefaultFillerWords<string[]>(locale || 'en'));
      this.patch({ defaults, text: defaults.join('\n') });
      await this.save();
    } catch (error) {
      console.error('Failed to reset filler words:', error);
    }
  }
}
