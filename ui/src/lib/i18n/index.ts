// The language module: the dictionaries, the current interface language and message
// formatting (ICU message syntax, looked up along "zh-Hant" → "zh" → "en").
import { addMessages, init, locale, format, register, waitLocale } from 'svelte-i18n';
import { get } from 'svelte/store';
import { CommandBindings } from '$bindings';
import { en } from './en';
import { directionOf, isSupportedLanguage, languageForTag, webviewLanguage, type UiLanguage } from './languages';

export { SUPPORTED_LANGUAGES, LANGUAGE_OPTIONS, isSupportedLanguage, type UiLanguage } from './languages';
export { locale };

// The formatter as an observable function of (key, {values, default, locale}).
export const t = format;

addMessages('en', en);

// The other languages load on first use, so a window parses only English and its current
// language. Each lies in a folder named after its code, one file per namespace like English.
const NAMESPACE_FILES = import.meta.glob<{ default: Record<string, unknown> }>(['./*/*.json', '!./en/*.json']);

export function dictionaryLoaders(): Map<string, () => Promise<Record<string, unknown>>> {
  const files = new Map<string, [string, () => Promise<{ default: Record<string, unknown> }>][]>();
  for (const [path, load] of Object.entries(NAMESPACE_FILES)) {
    const [, code, namespace] = /^\.\/([^/]+)\/([^/]+)\.json$/.exec(path) ?? [];
    if (!code || !namespace) continue;
    files.set(code, [...(files.get(code) ?? []), [namespace, load]]);
  }
  return new Map(
    [...files].map(([code, parts]) => [
      code,
      async () => {
        const loaded = await Promise.all(parts.map(async ([namespace, load]) => [namespace, (await load()).default] as const));
        return Object.fromEntries(loaded);
      }
    ])
  );
}

for (const [code, load] of dictionaryLoaders()) register(code, load);

init({ fallbackLocale: 'en', initialLocale: 'en', handleMissingMessage: () => undefined });

// A message for code outside components: the key itself when the formatter is not ready or
// answers something other than a text.
export function translate(key: string, values?: Record<string, unknown>): string {
  try {
    const text = get(format)(key, values ? { values: values as Record<string, string> } : undefined);
    return typeof text === 'string' ? text : key;
  } catch {
    return key;
  }
}

// Loads the language's dictionary before it is applied, so no key shows while it loads.
async function applyToDocument(code: UiLanguage): Promise<void> {
  await locale.set(code);
  await waitLocale(code);
  if (typeof document !== 'undefined') {
    document.documentElement.lang = code;
    document.documentElement.dir = directionOf(code);
  }
}

async function storedLanguage(): Promise<string | null> {
  const answer = await CommandBindings.getUiLanguage<string>();
  if (answer.status === 'error') throw new Error(String(answer.error));
  return answer.data || null;
}

function whenLocaleIs(code: string): Promise<void> {
  return new Promise((resolve) => {
    let stop: (() => void) | undefined;
    let done = false;
    stop = locale.subscribe((current) => {
      if (current !== code || done) return;
      done = true;
      queueMicrotask(() => stop?.());
      resolve();
    });
    if (done) stop();
  });
}

// Chooses the interface language at start: the stored one, else the webview's.
export async function initializeI18n(): Promise<UiLanguage> {
  let chosen: UiLanguage = 'en';
  try {
    let stored: string | null = null;
    try {
      stored = await storedLanguage();
    } catch {
      stored = null;
    }
    chosen = isSupportedLanguage(stored) ? stored : languageForTag(webviewLanguage());
  } catch (error) {
    console.error('Failed to detect language:', error);
    chosen = 'en';
  }
  await applyToDocument(chosen);
  await whenLocaleIs(chosen);
  await new Promise((resolve) => setTimeout(resolve, 100));
  console.log('i18n initialized with locale:', chosen);
  return chosen;
}

// Switches the interface language; a code outside the list is ignored. A failed save is logged
// and the page keeps the new language.
export async function changeLanguage(code: string, saveToBackend = true): Promise<void> {
  if (!isSupportedLanguage(code)) return;
  await applyToDocument(code);
  if (!saveToBackend) return;
  try {
    const answer = await CommandBindings.saveUiLanguage(code);
    if (answer.status === 'error') throw answer.error;
  } catch (error) {
    console.error('Failed to save language preference:', error);
  }
}

export function currentLanguage(): string {
  return get(locale) ?? 'en';
}
