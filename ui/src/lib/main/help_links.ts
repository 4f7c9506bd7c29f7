// The help menu's entries and the pages they open. The addresses are fixed when the front end is
// built and are all https pages.

export const HELP_ADDRESSES = {
  website: 'https://murmurpad.app/',
  websiteZhHant: 'https://murmurpad.app/zh-hant/',
  websiteZh: 'https://murmurpad.app/zh/',
  websiteJa: 'https://murmurpad.app/ja/',
  releases: 'https://github.com/murmurpad/murmurpad/releases',
  issues: 'https://github.com/murmurpad/murmurpad/issues',
  feedback: 'https://murmurpad.app/feedback',
  feedbackZh: 'https://murmurpad.app/zh/feedback',
  discord: 'https://discord.gg/murmurpad',
  wechat: 'https://murmurpad.app/zh/wechat'
} as const;

export interface HelpEntry {
  id: string;
  // A message key, or a fixed text when `fixed` is set.
  title: string;
  description: string;
  fixed?: boolean;
  url: string;
}

export interface HelpSection {
  titleKey: string;
  entries: HelpEntry[];
}

function websiteFor(lower: string): string {
  if (lower.startsWith('zh-hant')) return HELP_ADDRESSES.websiteZhHant;
  if (lower.startsWith('zh')) return HELP_ADDRESSES.websiteZh;
  if (lower.startsWith('ja')) return HELP_ADDRESSES.websiteJa;
  return HELP_ADDRESSES.website;
}

export function helpSections(locale: string | null | undefined): HelpSection[] {
  const lower = (locale || 'en').toLowerCase();
  const chinese = lower.startsWith('zh');
  const community: HelpEntry[] = [
    { id: 'discord', title: 'helpMenu.discord', description: 'helpMenu.discordDescription', url: HELP_ADDRESSES.discord }
  ];
  if (chinese) {
    community.push({ id: 'wechat', title: '微信公众号', description: '关注我们的微信公众号', fixed: true, url: HELP_ADDRESSES.wechat });
  }
  return [
    {
      titleKey: 'helpMenu.resources',
      entries: [
        { id: 'website', title: 'helpMenu.website', description: 'helpMenu.websiteDescription', url: websiteFor(lower) },
        { id: 'github', title: 'helpMenu.github', description: 'helpMenu.githubDescription', url: HELP_ADDRESSES.releases }
      ]
    },
    {
      titleKey: 'helpMenu.support',
      entries: [
        {
          id: 'feedback',
          title: 'helpMenu.supportFeedback',
          description: 'helpMenu.supportDescription',
          url: chinese ? HELP_ADDRESSES.feedbackZh : HELP_ADDRESSES.feedback
        },
        { id: 'bug', title: 'helpMenu.reportBug', description: 'helpMenu.reportBugDescription', url: HELP_ADDRESSES.issues }
      ]
    },
    { titleKey: 'helpMenu.community', entries: community }
  ];
}
