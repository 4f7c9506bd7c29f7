// The statistics card shared on social sites: the caption on the clipboard, the site in the browser.
import { compactNumber } from './compact_number';
import type { StatsSummary } from './user_stats';

export interface ShareTarget {
  id: 'x' | 'linkedin' | 'facebook';
  labelKey: string;
  url: string;
}

export const SHARE_TARGETS: readonly ShareTarget[] = [
  { id: 'x', labelKey: 'stats.platform_x', url: 'https://x.com/compose/post' },
  { id: 'linkedin', labelKey: 'stats.platform_linkedin', url: 'https://www.linkedin.com/feed/' },
  { id: 'facebook', labelKey: 'stats.platform_facebook', url: 'https://www.facebook.com/' }
];

export function shareText(
  summary: Pick<StatsSummary, 'total_characters' | 'average_cpm'>,
  locale: string | null | undefined,
  translate: (key: string) => string
): string {
  const figures =
    `${compactNumber(summary.total_characters, locale)} ${translate('stats.characters')}` +
    ` · ${Math.round(summary.average_cpm)} ${translate('stats.cpm')}`;
  return `${translate('stats.share_caption')}\n${figures}`;
}
