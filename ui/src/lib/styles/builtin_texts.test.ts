import { describe, expect, it } from 'vitest';
import enStyles from '$lib/i18n/en/styles.json';
import zhStyles from '$lib/i18n/zh-Hans/styles.json';
import { codingPreviewLines, displayExample, displayName, displayTagline, englishExample, normalizeSampleText, type Lookup } from './builtin_texts';
import { userStyle } from './style_fixture';
import type { Style } from './style_types';

// A lookup over the Simplified Chinese dictionary, as the page has it in that language.
const zh: Lookup = (key) => {
  const value = key
    .replace(/^styles\./, '')
    .split('.')
    .reduce<unknown>((node, part) => (node as Record<string, unknown> | undefined)?.[part], zhStyles);
  return typeof value === 'string' ? value : undefined;
};

const builtin = (fields: Partial<Style>): Style => ({ ...userStyle('personal', 'personal_formal'), is_builtin: true, ...fields });

describe('built-in style texts', () => {
  it.each([
    ['Formal.', zhStyles.builtin.formal],
    ['  formal ', zhStyles.builtin.formal],
    ['Peppy🏸', zhStyles.builtin.energetic],
    ['元气🥰', zhStyles.builtin.energetic],
    ['Snake Case', zhStyles.builtin.snakeCase],
    ['Plain notes', zhStyles.builtin.plain],
    ['My own name', 'My own name']
  ])('shows the stored name %j of a built-in style as %j', (stored, shown) => {
    expect(displayName(builtin({ name: stored }), zh)).toBe(shown);
  });

  // The casual built-ins are stored with the back end's tagline, which carries a leading "No".
  it.each([
    ['Caps + Punctuation', zhStyles.taglines.capsPunctuation],
    ['Caps + Less punctuation', zhStyles.taglines.capsLessPunctuation],
    ['No Caps + Less punctuation', zhStyles.taglines.capsLessPunctuation],
    ['Numbered steps + camelCase', zhStyles.taglines.numberedCamel]
  ])('shows the stored tagline %j of a built-in style as %j', (stored, shown) => {
    expect(displayTagline(builtin({ tagline: stored }), zh)).toBe(shown);
  });

  it('keeps what a user style stores, even a built-in name', () => {
    const style = { ...builtin({ name: 'Formal.', tagline: 'Caps + Punctuation' }), is_builtin: false };
    expect(displayName(style, zh)).toBe('Formal.');
    expect(displayTagline(style, zh)).toBe('Caps + Punctuation');
  });

  it('falls back to the stored text when the dictionary lacks the key', () => {
    expect(displayName(builtin({ name: 'Casual' }), () => undefined)).toBe('Casual');
  });

  it('recognises an English example with Windows line ends and shows the localised one', () => {
    const english = enStyles.examples.email.formal;
    const stored = builtin({ type_id: 'email', example_text: ` ${english.replace(/\n/g, '\r\n')} ` });
    expect(displayExample(stored, zh)).toBe(zhStyles.examples.email.formal);
    expect(englishExample(stored)).toBe(normalizeSampleText(english));
    // Another type's example, or an edited one, is the style's own.
    for (const style of [builtin({ type_id: 'work', example_text: english }), builtin({ type_id: 'email', example_text: `${english} Cheers` })]) {
      expect(displayExample(style, zh)).toBe(style.example_text);
      expect(englishExample(style)).toBeUndefined();
    }
  });

  it.each([
    ['Hey, I just saw it! 😊', 'hey i just saw it'],
    ['第一行，你好。\r\n\r\nSecond LINE…', '第一行 你好\n\nsecond line'],
    ['👨‍👩‍👧 family ❤️ time', 'family time'],
    ['  `user_id` and (session)  ', 'user id and session']
  ])('normalises the sample %j to %j', (text, normal) => {
    expect(normalizeSampleText(text)).toBe(normal);
  });

  it('lists a coding example without numbering and empty lines', () => {
    expect(codingPreviewLines('1. define `a`\n\n  2.  fetch b \n3.run')).toEqual(['define `a`', 'fetch b', 'run']);
  });
});
