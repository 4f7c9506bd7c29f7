// The translation targets the language popover offers, in the order it shows them.
export const TARGET_LANGUAGES = [
  'disable', 'zh-CN', 'zh-TW', 'en', 'ja', 'ko', 'es', 'fr', 'de', 'it', 'pt', 'ru', 'ar', 'hi', 'th', 'vi'
] as const;

export function targetLanguageLabelKey(value: string): string {
  return value === 'disable' ? 'general.disabled' : `general.targetLanguages.${value}`;
}
