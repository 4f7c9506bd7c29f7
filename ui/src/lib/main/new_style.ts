// The record the style editor opens when the user adds a style to a type. A coding style starts
// from the plain-text built-in: its name, colour, texts, prompt and text processing.
import { CommandBindings } from '$bindings';
import { unwrap } from '$lib/bridge';
import { translate } from '$lib/i18n';
import type { Style } from '$lib/styles/style_types';

export type StyleRecord = Style;

export function newStyle(typeId: string): StyleRecord {
  return {
    id: crypto.randomUUID(),
    type_id: typeId,
    name: '',
    color: '#6366f1',
    tagline: '',
    example_text: '',
    example_source_text: '',
    order: 999,
    is_builtin: false,
    ai_polishing: {
      enabled: true,
      use_style_model: false,
      provider: 'groq',
      prompt: '',
      context_rounds: 3,
      min_words: 1,
      similarity_threshold: 0.25,
      check_similarity: false
    },
    text_processing: {
      enabled: true,
      punctuation_master: true,
      cjk_latin_spacing: true,
      filler_words_filter: true,
      line_breaks_enabled: false,
      line_breaks_max_words: 10,
      line_breaks_max_cjk: 18,
      punctuation_word_threshold: 6,
      punctuation_character_threshold: 15
    },
    match_rules: []
  };
}

// The coding defaults over a new style, with the built-in plain prompt of the interface language.
export async function withCodingDefaults(style: StyleRecord, uiLanguage: string): Promise<StyleRecord> {
  const prompt = unwrap(await CommandBindings.getStyleDefaultPrompt<string | null>('coding_plain', uiLanguage));
  const polishing = style.ai_polishing;
  const processing = style.text_processing;
  return {
    ...style,
    name: translate('styles.builtin.plain'),
    color: '#E6DB74',
    tagline: translate('styles.taglines.numberedPlain'),
    example_text: translate('styles.examples.coding.plain'),
    ai_polishing: { ...polishing, prompt: prompt ?? '' },
    text_processing: {
      ...processing,
      punctuation_master: true,
      cjk_latin_spacing: true,
      filler_words_filter: true,
      line_breaks_enabled: false,
      punctuation_word_threshold: 50,
      punctuation_character_threshold: 80
    }
  };
}
