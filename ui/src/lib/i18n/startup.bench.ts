// What the texts cost a window at start, for a window in English and one in Simplified Chinese:
// parsing and registering every dictionary up front, against English plus the window's own
// language, which is what the loaders leave to the start (the other fifteen never load).
// Run with: npx vitest bench --run src/lib/i18n   (not part of the test run)
import { readdirSync, readFileSync } from 'node:fs';
import { addMessages, locale, waitLocale } from 'svelte-i18n';
import { bench, describe } from 'vitest';
import { SUPPORTED_LANGUAGES, type UiLanguage } from './index';

// The dictionary files as the page bundle holds them: JSON texts, parsed when a window loads them.
const folder = new URL('./', import.meta.url);
const files = new Map(
  SUPPORTED_LANGUAGES.map((code) => {
    const dir = new URL(`./${code}/`, folder);
    const names = readdirSync(dir).filter((name) => name.endsWith('.json'));
    return [code, names.map((name) => [name.slice(0, -5), readFileSync(new URL(name, dir), 'utf8')] as const)];
  })
);
const bytes = [...files.values()].flat().reduce((sum, [, text]) => sum + text.length, 0);

function register(code: UiLanguage): void {
  const parsed = Object.fromEntries((files.get(code) ?? []).map(([namespace, text]) => [namespace, JSON.parse(text)]));
  addMessages(code, parsed);
}

async function start(codes: readonly UiLanguage[], shown: UiLanguage): Promise<void> {
  for (const code of codes) register(code);
  await locale.set(shown);
  await waitLocale(shown);
}

for (const shown of ['en', 'zh-Hans'] as const) {
  describe(`a window starting in "${shown}" (${Math.round(bytes / 1024)} KB of dictionaries in all)`, () => {
    bench('every dictionary parsed and registered at start', () => start(SUPPORTED_LANGUAGES, shown));
    bench('English and the language shown (the loaders)', () => start([...new Set<UiLanguage>(['en', shown])], shown));
  });
}
