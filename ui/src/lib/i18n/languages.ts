// The interface languages of the pages: codes, picker entries, text direction and the choice
// of a language from the webview's own.

export const SUPPORTED_LANGUAGES = [
  'en', 'zh-Hans', 'zh-Hant', 'ja', 'ko', 'fr', 'de', 'es', 'it', 'pt', 'ru', 'nl', 'ar', 'hi', 'th', 'tr', 'vi'
] as const;

export type UiLanguage = (typeof SUPPORTED_LANGUAGES)[number];

// The language picker's entries, in the picker's order.
export const LANGUAGE_OPTIONS: readonly { value: UiLanguage; label: string }[] = [
  { value: 'en', label: 'English' },
  { value: 'zh-Hans', label: '中文 (简体)' },
  { value: 'zh-Hant', label: '中文 (繁體)' },
  { value: 'ja', label: '日本語' },
  { value: 'ko', label: '한국어' },
  { value: 'fr', label: 'Français' },
  { value: 'es', label: 'Español' },
  { value: 'de', label: 'Deutsch' },
  { value: 'pt', label: 'Português' },
  { value: 'it', label: 'Italiano' },
  { value: 'ru', label: 'Русский' },
  { value: 'ar', label: 'العربية' },
  { value: 'hi', label: 'हिन्दी' },
  { value: 'th', label: 'ไทย' },
  { value: 'vi', label: 'Tiếng Việt' },
  { value: 'tr', label: 'Türkçe' },
  { value: 'nl', label: 'Nederlands' }
];

export function isSupportedLanguage(code: unknown): code is UiLanguage {
  return typeof code === 'string' && (SUPPORTED_LANGUAGES as readonly string[]).includes(code);
}

export function directionOf(code: string): 'rtl' | 'ltr' {
  return code === 'ar' ? 'rtl' : 'ltr';
}

const PREFIXED: readonly UiLanguage[] = ['ja', 'ko', 'fr', 'de', 'es', 'it', 'pt', 'ru', 'nl', 'ar', 'hi', 'th', 'tr', 'vi'];

// The interface language for a webview language tag such as "zh-HK" or "pt-BR".
export function languageForTag(tag: string): UiLanguage {
  const lower = tag.toLowerCase();
  if (['zh-tw', 'zh-hk', 'zh-mo'].some((region) => lower.includes(region))) return 'zh-Hant';
  if (lower.startsWith('zh')) return 'zh-Hans';
  return PREFIXED.find((code) => lower.startsWith(code)) ?? 'en';
}

// The webview's language: its language, else its first preferred one, else "en".
export function webviewLanguage(): string {
  const nav = typeof navigator === 'undefined' ? undefined : navigator;
  return nav?.language || nav?.languages?.[0] || 'en';
}
