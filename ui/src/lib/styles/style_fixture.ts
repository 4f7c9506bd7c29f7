// A user style as "Add Style" creates it, for the tests of the styles page and the editor.
import type { Style } from './style_types';

export function userStyle(typeId: string, id: string): Style {
  return {
    id,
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
