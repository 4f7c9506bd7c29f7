// The languages FunASR Nano recognises, each shown by its own name, and the five the local card
// names: the interface language's own first, then the most spoken.

const NAMES: Record<string, string> = {
  en: 'English', zh: '中文', ja: '日本語', ko: '한국어', vi: 'Tiếng Việt', id: 'Bahasa Indonesia', th: 'ไทย',
  ms: 'Bahasa Melayu', fil: 'Filipino', ar: 'العربية', hi: 'हिन्दी', bg: 'Български', hr: 'Hrvatski', cs: 'Čeština',
  da: 'Dansk', nl: 'Nederlands', et: 'Eesti', fi: 'Suomi', el: 'Ελληνικά', hu: 'Magyar', ga: 'Gaeilge', lv: 'Latviešu',
  lt: 'Lietuvių', mt: 'Malti', pl: 'Polski', pt: 'Português', ro: 'Română', sk: 'Slovenčina', sl: 'Slovenščina', sv: 'Svenska'
};

// Locale prefixes in the order they are tested; "tl" is Filipino too.
const PREFIXES = ['zh', 'en', 'yue', 'ja', 'ko', 'vi', 'id', 'th', 'ms', 'fil', 'tl', 'ar', 'hi', 'bg', 'hr', 'cs', 'da', 'nl', 'et', 'fi', 'el', 'hu', 'ga', 'lv', 'lt', 'mt', 'pl', 'pt', 'ro', 'sk', 'sl', 'sv'];
const POPULAR = ['en', 'zh', 'hi', 'ar', 'pt', 'ja', 'ko', 'id', 'vi', 'th', 'ms', 'fil'];

function languageName(code: string, locale: string): string {
  if (code !== 'yue') return NAMES[code];
  return ['zh-hant', 'zh-tw', 'zh-hk', 'zh-mo'].some((part) => locale.includes(part)) ? '廣東話' : '广东话';
}

export function funasrLanguageTags(uiLocale: string): string[] {
  const locale = uiLocale.toLowerCase();
  const prefix = PREFIXES.find((code) => locale.startsWith(code));
  const own = prefix === 'tl' ? 'fil' : prefix;
  const order = [...(own ? [own] : []), ...POPULAR];
  if (locale.startsWith('zh')) order.splice(order.indexOf('zh', own ? 1 : 0) + 1, 0, 'yue');
  const codes: string[] = [];
  for (const code of order) {
    if (!codes.includes(code)) codes.push(code);
    if (codes.length === 5) break;
  }
  return codes.map((code) => languageName(code, locale));
}
