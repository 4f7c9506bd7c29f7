// Large counts in a few characters: "12.3K", "1.5M", or in Chinese "1.2万", "3.4千".
export function isChineseLocale(locale: string | null | undefined): boolean {
  return locale === 'zh-Hans' || locale === 'zh-Hant';
}

export function compactNumber(value: number, locale: string | null | undefined): string {
  if (isChineseLocale(locale)) {
    if (value >= 10_000) return `${(value / 10_000).toFixed(1)}万`;
    if (value >= 1_000) return `${(value / 1_000).toFixed(1)}千`;
    return String(Math.round(value));
  }
  if (value >= 1_000_000) return `${(value / 1_000_000).toFixed(1)}M`;
  if (value >= 1_000) return `${(value / 1_000).toFixed(1)}K`;
  return String(Math.round(value));
}
