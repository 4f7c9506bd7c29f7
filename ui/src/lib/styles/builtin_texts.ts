// The localised name, tagline and example of a built-in style. Built-in styles are stored with
// their English (or an older) text; the pages recognise those texts and show the dictionary's
// version in the interface language instead. A user's own style always shows what it stores.
import { en } from '$lib/i18n/en';
import type { Style } from './style_types';

// The dictionary lookup: the text of a key, or undefined when the dictionary has none.
export type Lookup = (key: string) => string | undefined;

const NAME_VARIANTS: Record<string, string[]> = {
  formal: ['Formal.', 'Formal'],
  casual: ['Casual'],
  excited: ['Excited!', 'Excited'],
  energetic: ['Upbeat ✨', 'Upbeat✨', '元气🥰', 'Peppy 🏸', 'Peppy🏸', 'very casual 😊', 'very casual😊', 'Very casual 😊', 'Very casual😊'],
  snakeCase: ['snake_case', 'Snake case', 'Snake_case', 'Snake Case'],
  camelCase: ['camelCase', 'Camel case', 'CamelCase'],
  plain: ['Plain', 'Plain text', 'Plain notes']
};

const TAGLINE_VARIANTS: Record<string, string[]> = {
  capsPunctuation: ['Caps + Punctuation'],
  capsLessPunctuation: ['Caps + Less punctuation', 'No Caps + Less punctuation'],
  noCapsEmoji: ['No Caps + Emoji'],
  moreExclamations: ['More exclamations'],
  numberedSnake: ['Numbered steps + snake_case'],
  numberedCamel: ['Numbered steps + camelCase'],
  numberedPlain: ['Numbered steps + plain text']
};

const EXAMPLE_KEYS: Record<string, string[]> = {
  personal: ['formal', 'casual', 'energetic'],
  work: ['formal', 'casual', 'excited'],
  coding: ['snakeCase', 'camelCase', 'plain'],
  email: ['formal', 'casual', 'excited'],
  other: ['formal', 'casual', 'excited']
};

const englishExamples = (en.styles as { examples: Record<string, Record<string, string>> }).examples;

const folded = (text: string) => text.trim().toLowerCase();
const unifiedLines = (text: string) => text.replace(/\r\n/g, '\n').trim();

function variantKey(table: Record<string, string[]>, stored: string): string | undefined {
  const wanted = folded(stored);
  return Object.keys(table).find((key) => table[key].some((variant) => folded(variant) === wanted));
}

function localised(table: Record<string, string[]>, prefix: string, style: Style, stored: string, lookup: Lookup): string {
  if (!style.is_builtin) return stored;
  const key = variantKey(table, stored ?? '');
  return (key && lookup(`${prefix}${key}`)) || stored;
}

export function displayName(style: Style, lookup: Lookup): string {
  return localised(NAME_VARIANTS, 'styles.builtin.', style, style.name, lookup);
}

export function displayTagline(style: Style, lookup: Lookup): string {
  return localised(TAGLINE_VARIANTS, 'styles.taglines.', style, style.tagline, lookup);
}

// The key of the English example a built-in style still carries, if it does.
function exampleKey(style: Style): string | undefined {
  if (!style.is_builtin) return undefined;
  const stored = unifiedLines(style.example_text ?? '');
  const examples = englishExamples[style.type_id] ?? {};
  return (EXAMPLE_KEYS[style.type_id] ?? []).find((key) => examples[key] !== undefined && unifiedLines(examples[key]) === stored);
}

export function displayExample(style: Style, lookup: Lookup): string {
  const key = exampleKey(style);
  return (key && lookup(`styles.examples.${style.type_id}.${key}`)) || style.example_text;
}

// The normalised English example of a built-in style: the sample input it started with.
export function englishExample(style: Style): string | undefined {
  const key = exampleKey(style);
  return key === undefined ? undefined : normalizeSampleText(englishExamples[style.type_id][key]);
}

const MARKS = /[!-/:-@[-`{-~，。！？：；、“”‘’（）《》【】—…·～]/gu;
const PICTOGRAPHS = /[\p{Extended_Pictographic}\u200d\ufe0f]/gu;

// A sample input as dictation would deliver it: no emoji, no punctuation, single spaces, lower case.
export function normalizeSampleText(text: string): string {
  return text
    .replace(/\r\n/g, '\n')
    .split('\n')
    .map((line) => line.replace(PICTOGRAPHS, ' ').replace(MARKS, ' ').replace(/\s+/g, ' ').trim().toLowerCase())
    .join('\n')
    .trim();
}

// The preview lines of a coding style: its example's lines without their "1." numbering.
export function codingPreviewLines(example: string): string[] {
  return example
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line.length > 0)
    .map((line) => line.replace(/^\d+\.\s*/, ''));
}

// A dictionary lookup over the page's formatter: undefined where the dictionary has no text.
export function lookupWith(format: (key: string) => string): Lookup {
  return (key) => {
    const text = format(key);
    return text && text !== key ? text : undefined;
  };
}
