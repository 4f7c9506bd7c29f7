// The vocabulary and the text replacements of the vocabulary view, kept by the main page so that
// they survive view switches, with their autosaves and the case-insensitive switch.
import { CommandBindings } from '$bindings';
import { unwrap } from '$lib/bridge';
import { trackVocabularySaved, trackVocabularyValidationFailed } from '$lib/analytics';
import { translate } from '$lib/i18n';
import { TextAutosave } from './text_autosave.svelte';

export const VOCABULARY_DELAY_MS = 3000;
export const REPLACEMENTS_DELAY_MS = 800;
export const CASE_SETTING = 'TextReplacementCaseInsensitive';

export function wordCount(text: string): number {
  return text.split(/\s+/).filter((part) => part.length > 0).length;
}

export function replacementLines(text: string): string[] {
  return text
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line.length > 0);
}

export class VocabularyState {
  readonly vocabulary = new TextAutosave({
    label: 'vocabulary',
    delayMs: VOCABULARY_DELAY_MS,
    save: async (text) => void unwrap(await CommandBindings.saveVocabulary(text)),
    texts: {
      saving: () => translate('vocabulary.saving'),
      saved: () => translate('vocabulary.saved'),
      failed: (error) => translate('vocabulary.saveFailed', { error })
    },
    onSaved: (text) => trackVocabularySaved(wordCount(text)),
    onFailed: (error) => trackVocabularyValidationFailed('save_failed', error)
  });

  readonly replacements = new TextAutosave({
    label: 'text replacements',
    delayMs: REPLACEMENTS_DELAY_MS,
    save: async (text) => void unwrap(await CommandBindings.saveTextReplacements(replacementLines(text))),
    texts: {
      saving: () => translate('vocabulary.replacementsSaving'),
      saved: () => translate('vocabulary.replacementsSaved'),
      failed: (error) => translate('vocabulary.replacementsSaveFailed', { error })
    }
  });

  caseInsensitive = $state(true);

  async load(): Promise<void> {
    const [vocabulary, replacements, caseSetting] = await Promise.allSettled([
      CommandBindings.getVocabulary<string>().then(unwrap),
      CommandBindings.getTextReplacements<string[]>().then(unwrap),
      CommandBindings.getBooleanSetting<boolean | null>(CASE_SETTING).then(unwrap)
    ]);
    if (vocabulary.status === 'fulfilled') this.vocabulary.text = vocabulary.value ?? '';
    else console.error('Failed to load vocabulary:', vocabulary.reason);
    if (replacements.status === 'fulfilled') this.replacements.text = (replacements.value ?? []).join('\n');
    else console.error('Failed to load text replacements:', replacements.reason);
    this.caseInsensitive = caseSetting.status === 'fulfilled' && typeof caseSetting.value === 'boolean' ? caseSetting.value : true;
  }

  // The back end learned words: its text replaces ours.
  learned(text: unknown): void {
    if (typeof text === 'string') this.vocabulary.text = text;
  }

  // Takes the switch's new value; without one, the value a binding already wrote.
  toggleCase = async (value?: boolean): Promise<void> => {
    const next = typeof value === 'boolean' ? value : this.caseInsensitive;
    this.caseInsensitive = next;
    try {
      unwrap(await CommandBindings.saveBooleanSetting(CASE_SETTING, next));
    } catch (error) {
      console.error('Failed to save the case-insensitive replacement setting:', error);
    }
  };

  flush(): void {
    this.vocabulary.flush();
    this.replacements.flush();
  }

  dispose(): void {
    this.vocabulary.dispose();
    this.replacements.dispose();
  }
}
