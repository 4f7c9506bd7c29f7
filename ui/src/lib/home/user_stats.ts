// The statistics summary as the home view reads it, and the figures it shows from it.

export interface ShareStats {
  total: number;
  [field: string]: unknown;
}

export interface CompletedAchievement {
  id: string;
  detail?: string | null;
}

export interface StatsSummary {
  total_characters: number;
  total_recordings: number;
  average_cpm: number;
  speed_multiplier: number;
  daily_streak_days: number;
  weekly_streak: number;
  total_minutes_saved: number;
  share_stats?: ShareStats | null;
  completed_achievements?: CompletedAchievement[];
}

export type StreakUnit = 'day' | 'days' | 'week' | 'weeks';

export interface Streak {
  value: number;
  unit: StreakUnit | null;
}

// A weekly streak counts from two weeks on; below that the days in a row tell more.
export function streakOf(summary: Pick<StatsSummary, 'weekly_streak' | 'daily_streak_days'>): Streak {
  if (summary.weekly_streak > 1) return { value: summary.weekly_streak, unit: 'weeks' };
  const days = summary.daily_streak_days;
  if (days === 0) return { value: 0, unit: null };
  return { value: days, unit: days === 1 ? 'day' : 'days' };
}

export function streakUnitText(unit: StreakUnit | null, translate: (key: string) => string): string {
  if (!unit) return '';
  const key = `stats.streak_units.${unit}`;
  const text = translate(key);
  return text && text !== key ? text : unit;
}

export function flameMark(weeklyStreak: number): string {
  if (weeklyStreak <= 0) return '';
  if (weeklyStreak >= 4) return '🔥🔥🔥✨';
  return '🔥'.repeat(weeklyStreak);
}

export function speedMark(multiplier: number): string {
  if (multiplier >= 3) return '🚀';
  if (multiplier >= 2) return '⚡';
  if (multiplier >= 1.5) return '👍';
  return '👌';
}

// "2h 5m", or "45m" under an hour.
export function timeSavedText(minutes: number): string {
  const whole = Math.max(0, Math.round(minutes));
  if (whole < 60) return `${whole}m`;
  return `${Math.floor(whole / 60)}h ${whole % 60}m`;
}

// The same message all day, another one the next: a small generator seeded by the local date.
export function dailyMessageIndex(date: Date, count = 20): number {
  const seed = date.getFullYear() * 10_000 + (date.getMonth() + 1) * 100 + date.getDate();
  return ((seed * 9_301 + 49_297) % 233_280) % count;
}

export function readSummary(answer: unknown): StatsSummary | null {
  if (!answer || typeof answer !== 'object') return null;
  const raw = answer as Record<string, unknown>;
  const number = (field: string) => (typeof raw[field] === 'number' ? (raw[field] as number) : 0);
  const share = raw.share_stats as ShareStats | null | undefined;
  return {
    total_characters: number('total_characters'),
    total_recordings: number('total_recordings'),
    average_cpm: number('average_cpm'),
    speed_multiplier: number('speed_multiplier'),
    daily_streak_days: number('daily_streak_days'),
    weekly_streak: number('weekly_streak'),
    total_minutes_saved: number('total_minutes_saved'),
    share_stats: share && typeof share === 'object' ? share : null,
    completed_achievements: Array.isArray(raw.completed_achievements)
      ? (raw.completed_achievements as CompletedAchievement[])
      : []
  };
}
