// How an unlocked achievement is presented: its emoji, title and description.
import { compactNumber } from './compact_number';
import type { StatsSummary } from './user_stats';

interface Presentation {
  emoji: string;
  titleKey: string;
  fallbackTitle?: string;
  descriptionKey: string;
  countsShares?: boolean;
}

const GENERIC: Presentation = {
  emoji: '🏅',
  titleKey: 'achievements.generic.title',
  descriptionKey: 'achievements.generic.description'
};

const EXACT: Record<string, Presentation> = {
  milestone_classic_story: {
    emoji: '📖',
    titleKey: 'achievements.classicStory.title',
    descriptionKey: 'achievements.classicStory.description'
  },
  milestone_epic_novel: {
    emoji: '🏰',
    titleKey: 'achievements.epicNovel.title',
    descriptionKey: 'achievements.epicNovel.description'
  },
  milestone_grand_epic: {
    emoji: '🏆',
    titleKey: 'achievements.grandEpic.title',
    descriptionKey: 'achievements.grandEpic.description'
  }
};

for (const [level, name] of [
  ['bronze', 'Bronze'],
  ['silver', 'Silver'],
  ['gold', 'Gold']
]) {
  EXACT[`share_ambassador_${level}`] = {
    emoji: '📤',
    titleKey: `achievements.shareAmbassador${name}.title`,
    descriptionKey: `achievements.shareAmbassador${name}.description`,
    countsShares: true
  };
}

// The Chinese literary medals come in three levels each and share the generic description.
const CHINESE_FAMILIES: { prefix: string; emoji: string; key: string; fallback: string }[] = [
  { prefix: 'zh_quatrain_poet_', emoji: '🖋️', key: 'zhQuatrainPoet', fallback: '绝句诗人' },
  { prefix: 'zh_song_ci_walker_', emoji: '🪶', key: 'zhSongCiWalker', fallback: '行走宋词' },
  { prefix: 'zh_fortress_besieged_', emoji: '📘', key: 'zhFortressBesieged', fallback: '围城探险家' },
  { prefix: 'zh_dream_of_red_chamber_', emoji: '🏯', key: 'zhDreamOfRedChamber', fallback: '红楼梦旅人' },
  { prefix: 'zh_four_classics_', emoji: '🥇', key: 'zhFourClassics', fallback: '四大名著大师' }
];
const LEVELS = ['bronze', 'silver', 'gold'];

export function presentationOf(id: string): Presentation {
  const exact = EXACT[id];
  if (exact) return exact;
  for (const family of CHINESE_FAMILIES) {
    if (id.startsWith(family.prefix) && LEVELS.includes(id.slice(family.prefix.length))) {
      return {
        emoji: family.emoji,
        titleKey: `achievements.${family.key}.title`,
        fallbackTitle: family.fallback,
        descriptionKey: GENERIC.descriptionKey
      };
    }
  }
  return GENERIC;
}

export type Translate = (key: string, values?: Record<string, unknown>) => string;

function translated(translate: Translate, key: string, values?: Record<string, unknown>): string | null {
  const text = translate(key, values);
  return text && text !== key ? text : null;
}

export interface AchievementToastContent {
  id: string;
  emoji: string;
  title: string;
  description: string;
}

export function achievementToastContent(
  id: string,
  summary: Pick<StatsSummary, 'completed_achievements'> | null,
  totalCharacters: number,
  shareStats: { total: number } | null | undefined,
  locale: string | null | undefined,
  translate: Translate
): AchievementToastContent {
  const presentation = presentationOf(id);
  const title = translated(translate, presentation.titleKey) ?? presentation.fallbackTitle ?? presentation.titleKey;
  const detail = summary?.completed_achievements?.find((entry) => entry.id === id)?.detail;
  let description: string;
  if (detail) {
    description = detail;
  } else {
    const count = presentation.countsShares ? (shareStats?.total ?? 0) : totalCharacters;
    const total = compactNumber(count, locale);
    description = translated(translate, presentation.descriptionKey, { total }) ?? presentation.descriptionKey;
  }
  return { id, emoji: presentation.emoji, title, description };
}
