// The style record as the style commands store it, the five style types and their fixed rules.
import type { StyleType } from '$lib/stores/app_icons';

export { STYLE_TYPES, type StyleType, type AppInfo } from '$lib/stores/app_icons';

export interface MatchRule {
  field: string;
  pattern: string;
}

export interface AiPolishing {
  enabled: boolean;
  use_style_model?: boolean;
  provider?: string | null;
  model?: string | null;
  temperature?: number | null;
  prompt?: string | null;
  context_rounds?: number;
  min_words?: number;
  similarity_threshold?: number;
  check_similarity?: boolean;
}

export interface TextProcessing {
  enabled: boolean;
  punctuation_master?: boolean;
  cjk_latin_spacing?: boolean;
  filler_words_filter?: boolean;
  capitalize?: boolean;
  line_breaks_enabled?: boolean;
  line_breaks_max_words?: number;
  line_breaks_max_cjk?: number;
  punctuation_word_threshold?: number;
  punctuation_character_threshold?: number;
}

// A type, not an interface, so that a style is also a plain record of the main page's.
export type Style = {
  id: string;
  type_id: string;
  name: string;
  color: string;
  tagline: string;
  example_text: string;
  example_source_text?: string | null;
  order: number;
  is_builtin: boolean;
  ai_polishing: AiPolishing;
  text_processing: TextProcessing;
  match_rules: MatchRule[];
};

// The answer of `get_style_types`; the view reads `id` and `default_style_id`.
export interface StyleTypeInfo {
  id: string;
  name?: string;
  description?: string;
  default_apps?: string[];
  default_style_id?: string | null;
  default_match_rules?: MatchRule[];
}

// How many styles a type may hold before "Add Style" disappears.
export function styleLimit(typeId: string): number {
  return typeId === 'coding' ? 4 : 3;
}

// The default of a type that names none.
export const FALLBACK_DEFAULT_STYLE: Record<StyleType, string> = {
  personal: 'personal_energetic',
  work: 'work_formal',
  coding: 'coding',
  email: 'email_excited',
  other: 'other_casual'
};

// The dictionary keys of a type's tab label, header title and header description.
const TYPE_KEY: Record<StyleType, string> = {
  personal: 'Personal',
  work: 'Work',
  coding: 'Coding',
  email: 'Email',
  other: 'Other'
};

export function isStyleType(id: string): id is StyleType {
  return id in TYPE_KEY;
}

export function typeTextKeys(typeId: string): { label: string; title: string; description: string } {
  const name = isStyleType(typeId) ? TYPE_KEY[typeId] : TYPE_KEY.other;
  return {
    label: `styles.type${name}`,
    title: `styles.type${name}Title`,
    description: `styles.type${name}Description`
  };
}
