import { describe, expect, it } from 'vitest';
import { parse, TYPE, type MessageFormatElement } from '@formatjs/icu-messageformat-parser';
import { en } from './en';
import { dictionaryLoaders } from './index';
import { SUPPORTED_LANGUAGES } from './languages';

type Dictionary = Record<string, unknown>;

// Every message of a dictionary by its dotted key; a list stays one entry.
function flatten(record: Dictionary, prefix = ''): Map<string, unknown> {
  const out = new Map<string, unknown>();
  for (const [key, value] of Object.entries(record)) {
    if (typeof value === 'object' && value !== null && !Array.isArray(value)) {
      for (const [inner, text] of flatten(value as Dictionary, `${prefix}${key}.`)) out.set(inner, text);
    } else {
      out.set(`${prefix}${key}`, value);
    }
  }
  return out;
}

// The arguments of a message as "name:type" (plural and select arguments also name their
// branches' arguments), and the plural branches it offers.
function argumentsOf(elements: MessageFormatElement[], found = new Set<string>(), plurals: string[][] = []) {
  for (const element of elements) {
    if (element.type === TYPE.literal || element.type === TYPE.pound) continue;
    if (element.type === TYPE.tag) {
      argumentsOf(element.children, found, plurals);
      continue;
    }
    found.add(`${element.value}:${TYPE[element.type]}`);
    if (element.type === TYPE.plural || element.type === TYPE.select) {
      if (element.type === TYPE.plural) plurals.push(Object.keys(element.options).filter((k) => !k.startsWith('=')));
      for (const option of Object.values(element.options)) argumentsOf(option.value, found, plurals);
    }
  }
  return { names: [...found].sort(), plurals };
}

function shape(text: string) {
  return argumentsOf(parse(text, { ignoreTag: true }));
}

// The HTML of a message: its tag names in order and every link target.
function markup(text: string): { tags: string[]; links: string[] } {
  return {
    tags: [...text.matchAll(/<\/?([a-zA-Z][a-zA-Z0-9]*)/g)].map((m) => m[0].toLowerCase()),
    links: [...text.matchAll(/href="([^"]*)"/g)].map((m) => m[1]).sort()
  };
}

const loaders = dictionaryLoaders();
const written = SUPPORTED_LANGUAGES.filter((code) => loaders.has(code));
const english = flatten(en);

describe.each(written)('the %s dictionary', (code) => {
  const load = async () => flatten((await loaders.get(code)!()) as Dictionary);

  it('has exactly the English keys, each a non-empty text but the list of daily messages', async () => {
    const messages = await load();
    expect([...messages.keys()].sort()).toEqual([...english.keys()].sort());
    for (const [key, value] of messages) {
      if (key === 'stats.daily_messages') {
        expect(Array.isArray(value) && value.length, key).toBe(20);
        expect((value as unknown[]).every((line) => typeof line === 'string' && line.trim() !== ''), key).toBe(true);
      } else {
        expect(typeof value === 'string' && value.trim() !== '', key).toBe(true);
      }
    }
  });

  it('keeps every placeholder, plural form, link and product name of English', async () => {
    const messages = await load();
    const categories = new Intl.PluralRules(code).resolvedOptions().pluralCategories.sort();
    for (const [key, source] of english) {
      const pairs = Array.isArray(source)
        ? source.map((line, i) => [line as string, (messages.get(key) as string[])[i]])
        : [[source as string, messages.get(key) as string]];
      for (const [original, translated] of pairs) {
        let theirs: ReturnType<typeof shape>;
        expect(() => (theirs = shape(translated)), `${key} parses`).not.toThrow();
        expect(theirs!.names, `${key} placeholders`).toEqual(shape(original).names);
        for (const branches of theirs!.plurals) expect(branches.sort(), `${key} plural forms`).toEqual(categories);
        expect(markup(translated), `${key} HTML`).toEqual(markup(original));
        const names = (s: string) => s.match(/#?Murmurpad/g)?.length ?? 0;
        expect(names(translated) >= names(original) && (names(original) > 0) === (names(translated) > 0), `${key} Murmurpad`).toBe(true);
        if (original.includes('#Murmurpad')) expect(translated, key).toContain('#Murmurpad');
      }
    }
  });
});

describe('the shape checks', () => {
  // A check that could not tell a damaged translation from a sound one would pass anything.
  it.each([
    ['Hello {name}', 'Bonjour {nom}', 'placeholders'],
    ['{count} words', '{count, plural, one {# mot} other {# mots}}', 'placeholders'],
    ['Open <a href="https://a.example" target="_blank">the page</a>', 'Ouvrir la page', 'HTML'],
    ['Open <a href="https://a.example">x</a>', 'Ouvrir <a href="https://b.example">x</a>', 'HTML']
  ])('tells %j from %j', (original, translated, kind) => {
    const same = kind === 'HTML'
      ? JSON.stringify(markup(original)) === JSON.stringify(markup(translated))
      : JSON.stringify(shape(original).names) === JSON.stringify(shape(translated).names);
    expect(same).toBe(false);
  });

  it('reads the plural forms a message offers', () => {
    expect(shape('{n, plural, one {# день} few {# дня} many {# дней} other {# дня}}').plurals).toEqual([['one', 'few', 'many', 'other']]);
    expect(new Intl.PluralRules('ar').resolvedOptions().pluralCategories.sort()).toEqual(['few', 'many', 'one', 'other', 'two', 'zero']);
  });
});

describe('the history retention hint', () => {
  // The field keeps 1 to 365 days and saving prunes at once: a hint that offers a number (such as
  // 0 for "keep forever") would have the user delete the records it promises to keep.
  it.each(['en', ...written])('names no number of days in %s', async (code) => {
    const messages = code === 'en' ? english : flatten((await loaders.get(code)!()) as Dictionary);
    expect(messages.get('history.settings.retentionDaysDescription')).not.toMatch(/\p{Nd}/u);
  });
});
