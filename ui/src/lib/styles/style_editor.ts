// The style editor's rules: the defaults it fills in, the limits of its numbers, the localised
// texts of built-in styles and what is stored when the user saves.
import { displayExample, displayName, displayTagline, englishExample, normalizeSampleText, type Lookup } from './builtin_texts';
import type { Style } from './style_types';

export const COLOR_CHOICES = ['#6366f1', '#8b5cf6', '#ec4899', '#ef4444', '#f97316', '#eab308', '#22c55e', '#14b8a6', '#0ea5e9', '#6b7280'] as const;

// The model each chat provider uses when the style names none.
const DEFAULT_MODELS: Record<string, string> = {
  groq: 'openai/gpt-oss-20b',
  openrouter: 'x-ai/grok-4.1-fast:free',
  openai: 'gpt-4.1-mini',
  cerebras: 'llama-3.3-70b',
  gemini: 'gemini-2.0-flash',
  volcengine: 'doubao-1.5-pro-32k-250115',
  deepseek: 'deepseek-chat',
  kimi: 'moonshot-v1-auto',
  qwen: 'qwen-plus',
  fireworks: 'accounts/fireworks/models/llama-v3p3-70b-instruct',
  together: 'meta-llama/Llama-3.3-70B-Instruct-Turbo-Free',
  siliconflow: 'deepseek-ai/DeepSeek-V3'
};

const PROVIDER_LABELS: Record<string, string> = {
  groq: 'Groq',
  gemini: 'Gemini (Google)',
  openrouter: 'OpenRouter',
  openai: 'OpenAI',
  cerebras: 'Cerebras',
  volcengine: 'Volcengine',
  deepseek: 'DeepSeek',
  kimi: 'Kimi / Moonshot',
  qwen: 'Qwen',
  fireworks: 'Fireworks AI',
  together: 'Together AI',
  siliconflow: 'SiliconFlow',
  custom: 'Custom'
};

export const providerLabel = (provider: string) => PROVIDER_LABELS[provider] ?? provider;

const numberOr = (value: unknown, fallback: number) => {
  const number = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(number) ? number : fallback;
};

export function clampWhole(value: unknown, min: number, max: number): number {
  return Math.min(max, Math.max(min, Math.round(numberOr(value, 0))));
}

export const clampContextRounds = (value: unknown) => clampWhole(value, 0, 5);
export const clampMinWords = (value: unknown) => clampWhole(value, 0, 50);

// 0.1 to 1 in steps of 0.05.
export function clampSimilarityThreshold(value: unknown): number {
  const clamped = Math.min(1, Math.max(0.1, numberOr(value, 0.1)));
  return Number((Math.round(clamped * 20) / 20).toFixed(2));
}

// A deep copy with every field the editor shows filled in.
export function withEditorDefaults(style: Style): Style {
  const copy: Style = plainCopy(style);
  copy.ai_polishing = {
    use_style_model: false,
    context_rounds: 0,
    min_words: 0,
    similarity_threshold: 0.25,
    check_similarity: false,
    ...copy.ai_polishing
  };
  copy.text_processing = {
    line_breaks_max_words: 10,
    line_breaks_max_cjk: 18,
    punctuation_word_threshold: 6,
    punctuation_character_threshold: 15,
    ...copy.text_processing
  };
  copy.match_rules ??= [];
  return copy;
}

// Proxied component state cannot be cloned as it is; a JSON round trip gives a plain record.
function plainCopy(style: Style): Style {
  return JSON.parse(JSON.stringify(style)) as Style;
}

export type TextField = 'name' | 'tagline' | 'example' | 'sample';
export type FieldTexts = Record<TextField, string>;
export type EditedMarks = Record<TextField, boolean>;

// The texts a built-in style shows in the interface language (a user style's own texts).
export function localisedTexts(style: Style, lookup: Lookup): Omit<FieldTexts, 'sample'> {
  return { name: displayName(style, lookup), tagline: displayTagline(style, lookup), example: displayExample(style, lookup) };
}

// The fields as a style opens: localised texts, and a sample input that counts as the user's own
// only when it is neither empty nor derived from the stored or the English example.
export function openedFields(style: Style, lookup: Lookup): { texts: FieldTexts; edited: EditedMarks } {
  const shown = localisedTexts(style, lookup);
  const source = style.example_source_text ?? '';
  const derived = !source.trim() || source === normalizeSampleText(style.example_text ?? '') || source === englishExample(style);
  return {
    texts: { ...shown, sample: derived ? normalizeSampleText(shown.example) : source },
    edited: { name: false, tagline: false, example: false, sample: !derived }
  };
}

// The fields after a change of language: what the user has not edited follows the new texts.
export function relocalisedFields(style: Style, texts: FieldTexts, edited: EditedMarks, lookup: Lookup): FieldTexts {
  const shown = localisedTexts(style, lookup);
  const example = edited.example ? texts.example : shown.example;
  return {
    name: edited.name ? texts.name : shown.name,
    tagline: edited.tagline ? texts.tagline : shown.tagline,
    example,
    sample: edited.sample ? texts.sample : normalizeSampleText(example)
  };
}

// The style to store: the edited record with the user's texts where they were edited and the
// stored texts elsewhere, so that an untouched built-in style keeps its stored wording.
export function styleToSave(draft: Style, texts: FieldTexts, edited: EditedMarks): Style {
  const style = plainCopy(draft);
  if (edited.name) style.name = texts.name;
  if (edited.tagline) style.tagline = texts.tagline;
  if (edited.example) style.example_text = texts.example;
  if (edited.sample) style.example_source_text = texts.sample;
  else if (edited.example) style.example_source_text = normalizeSampleText(texts.example);
  return style;
}

export interface SharedPolishing {
  provider: string;
  model: string | null;
  temperature: number;
}

export const DEFAULT_SHARED_POLISHING: SharedPolishing = { provider: 'groq', model: null, temperature: 0.7 };

// The provider and model that polish with this style, and the model as shown.
export function effectivePolishing(style: Style, shared: SharedPolishing): { provider: string; model: string } {
  const own = style.ai_polishing.use_style_model === true;
  const provider = (own ? style.ai_polishing.provider : null) || shared.provider || 'groq';
  const model = ((own ? style.ai_polishing.model : shared.model) ?? '').trim();
  return { provider, model: model || DEFAULT_MODELS[provider] || provider };
}

export interface PromptTestRequest {
  text: string;
  prompt: string;
  provider: string | null;
  model: string | null;
  temperature: number | null;
  similarityThreshold: number;
}

export function promptTestRequest(style: Style, texts: FieldTexts, defaultPrompt: string | null): PromptTestRequest {
  const own = style.ai_polishing.use_style_model === true;
  return {
    text: texts.sample.trim() || normalizeSampleText(texts.example),
    prompt: (style.ai_polishing.prompt ?? '').trim() || (defaultPrompt ?? '').trim(),
    provider: own ? (style.ai_polishing.provider ?? null) : null,
    model: own ? (style.ai_polishing.model ?? null) : null,
    temperature: own ? (style.ai_polishing.temperature ?? 0.7) : null,
    similarityThreshold: style.ai_polishing.similarity_threshold ?? 0.25
  };
}

export interface SimilarityResult {
  score: number;
  is_valid: boolean;
  metrics?: { question_pattern?: number; change_rate?: number } | null;
}

export const similarityPercent = (score: number) => `${(score * 100).toFixed(1)}%`;

export type PromptVerdict = 'questionAnswer' | 'invalid' | 'noIssues';

export function promptVerdict(result: SimilarityResult, validating: boolean): PromptVerdict {
  const metrics = result.metrics ?? {};
  if (metrics.question_pattern === 0 && (metrics.change_rate ?? Infinity) < 1) return 'questionAnswer';
  if (validating && !result.is_valid) return 'invalid';
  return 'noIssues';
}

// Whether "Reset" offers the default prompt back.
export const promptDiffersFromDefault = (prompt: string | null | undefined, defaultPrompt: string | null) =>
  defaultPrompt !== null && (prompt ?? '').trim() !== defaultPrompt.trim();

// The punctuation dialog's example lines: what a sentence becomes under a threshold.
export function punctuationExample(threshold: number, ended: string, bare: string): { from: string; to: string; disabled: boolean } {
  if (threshold === 0) return { from: ended, to: ended, disabled: true };
  return threshold > 2 ? { from: ended, to: bare, disabled: false } : { from: bare, to: ended, disabled: false };
}

// "Validate input text (bypass if too different)" without its parenthesised parts.
export const withoutParentheses = (text: string) =>
  text
    .replace(/\([^)]*\)|（[^）]*）/g, '')
    .replace(/\s+/g, ' ')
    .trim();
