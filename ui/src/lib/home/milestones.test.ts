import { describe, expect, it } from 'vitest';
import { compactNumber } from './compact_number';
import { literaryComparison, nextGoal } from './milestones';
import { dailyMessageIndex, flameMark, speedMark, streakOf, streakUnitText, timeSavedText } from './user_stats';

describe('compact numbers', () => {
  it.each([
    [999, 'en', '999'],
    [1_000, 'en', '1.0K'],
    [10_000, 'en', '10.0K'],
    [1_250_000, 'en', '1.3M'],
    [999, 'zh-Hans', '999'],
    [1_500, 'zh-Hans', '1.5千'],
    [10_000, 'zh-Hant', '1.0万'],
    [1_250_000, 'zh-Hans', '125.0万']
  ])('%d in %s reads %s', (value, locale, expected) => {
    expect(compactNumber(value, locale)).toBe(expected);
  });
});

describe('next goal', () => {
  it.each([
    [10_000, 'en', '"War and Peace"', 1],
    [10_000, 'zh-Hans', '《围城》', 6],
    [200_000, 'zh-Hant', '《红楼梦》', 27],
    [1_600_000, 'en', '5M chars', 32],
    [3_100_000, 'zh-Hans', '5M 字符', 62],
    [49_999_999, 'en', '50M chars', 100]
  ])('%d characters in %s aim at %s (%d %%)', (total, locale, name, percentage) => {
    expect(nextGoal(total, locale)).toMatchObject({ displayName: name, percentage });
  });

  it('names the target compactly', () => {
    expect(nextGoal(10_000, 'en')?.targetName).toBe('1.5M');
    expect(nextGoal(10_000, 'zh-Hans')?.targetName).toBe('18.0万');
  });

  it('has no goal from 50 million on', () => {
    expect(nextGoal(50_000_000, 'en')).toBeNull();
    expect(nextGoal(80_000_000, 'zh-Hans')).toBeNull();
  });
});

describe('literary comparison', () => {
  it.each([
    [0, 'en', 'Start dictating and watch your progress!'],
    [-5, 'de', 'Start dictating and watch your progress!'],
    [0, 'zh-Hans', '开始录入，见证你的进步！'],
    [300, 'en', "You've written 4 haikus!"],
    [10_000, 'en', "You've written 14 Shakespeare sonnets!"],
    [182_000, 'en', 'You\'ve completed "The Great Gatsby"!'],
    [186_000, 'en', 'Equivalent to 12% of "War and Peace"'],
    [2_500_000, 'en', "You've written 2 books!"],
    [10_000, 'zh-Hans', '你已经写了 125 首宋词！'],
    [180_500, 'zh-Hans', '你已经完成了《围城》！'],
    [200_000, 'zh-Hans', '相当于 27% 的《红楼梦》'],
    [9_000_000, 'zh-Hant', '你已经写了 3 遍四大名著！']
  ])('%d characters in %s: %s', (total, locale, expected) => {
    expect(literaryComparison(total, locale)).toBe(expected);
  });
});

describe('statistics figures', () => {
  it.each([
    [{ weekly_streak: 3, daily_streak_days: 9 }, 3, 'weeks'],
    [{ weekly_streak: 1, daily_streak_days: 5 }, 5, 'days'],
    [{ weekly_streak: 1, daily_streak_days: 1 }, 1, 'day'],
    [{ weekly_streak: 0, daily_streak_days: 0 }, 0, null]
  ])('streak of %o is %d %s', (summary, value, unit) => {
    expect(streakOf(summary)).toEqual({ value, unit });
  });

  it('words the unit from the dictionary, else in English', () => {
    expect(streakUnitText('days', (key) => (key === 'stats.streak_units.days' ? 'Tage' : key))).toBe('Tage');
    expect(streakUnitText('weeks', (key) => key)).toBe('weeks');
    expect(streakUnitText(null, () => 'x')).toBe('');
  });

  it.each([
    [0, ''],
    [1, '🔥'],
    [3, '🔥🔥🔥'],
    [4, '🔥🔥🔥✨']
  ])('weekly streak %d shows %s', (weeks, mark) => expect(flameMark(weeks)).toBe(mark));

  it.each([
    [3, '🚀'],
    [2.5, '⚡'],
    [1.5, '👍'],
    [1.2, '👌']
  ])('multiplier %d shows %s', (multiplier, mark) => expect(speedMark(multiplier)).toBe(mark));

  it.each([
    [45.4, '45m'],
    [59.6, '1h 0m'],
    [125.2, '2h 5m']
  ])('%d minutes saved read %s', (minutes, text) => expect(timeSavedText(minutes)).toBe(text));

  it('keeps one daily message per local date', () => {
    const morning = new Date(2026, 11, 16, 0, 5);
    const evening = new Date(2026, 11, 16, 23, 55);
    expect(dailyMessageIndex(morning)).toBe(dailyMessageIndex(evening));
    expect(dailyMessageIndex(morning)).toBe(((20261216 * 9301 + 49297) % 233280) % 20);
  });
});
