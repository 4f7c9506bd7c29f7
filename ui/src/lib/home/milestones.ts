// How far the user's dictated characters reach, measured in pieces of literature.
import { compactNumber, isChineseLocale } from './compact_number';

export interface LiteraryMilestone {
  name: string;
  charactersPerPiece: number;
  maximum: number;
  template: string;
}

const CHINESE_TABLE: LiteraryMilestone[] = [
  { name: '绝句', charactersPerPiece: 20, maximum: 2_000, template: '你已经写了 {count} 首绝句！' },
  { name: '宋词', charactersPerPiece: 80, maximum: 18_000, template: '你已经写了 {count} 首宋词！' },
  { name: '唐诗', charactersPerPiece: 200, maximum: 50_000, template: '你已经写了 {count} 首唐诗！' },
  { name: '《围城》', charactersPerPiece: 180_000, maximum: 181_000, template: '你已经完成了《围城》！' },
  { name: '《红楼梦》', charactersPerPiece: 730_000, maximum: 740_000, template: '你已经完成了《红楼梦》！' },
  { name: '四大名著', charactersPerPiece: 3_000_000, maximum: Infinity, template: '你已经写了 {count} 遍四大名著！' }
];

const OTHER_TABLE: LiteraryMilestone[] = [
  { name: 'haikus', charactersPerPiece: 75, maximum: 7_500, template: "You've written {count} haikus!" },
  {
    name: 'Shakespeare sonnets',
    charactersPerPiece: 700,
    maximum: 180_000,
    template: "You've written {count} Shakespeare sonnets!"
  },
  {
    name: '"The Great Gatsby"',
    charactersPerPiece: 180_000,
    maximum: 185_000,
    template: 'You\'ve completed "The Great Gatsby"!'
  },
  {
    name: '"War and Peace"',
    charactersPerPiece: 1_500_000,
    maximum: 1_510_000,
    template: 'You\'ve completed "War and Peace"!'
  },
  { name: 'books', charactersPerPiece: 1_000_000, maximum: Infinity, template: "You've written {count} books!" }
];

const FIXED_GOALS: { target: number; name: string }[] = [
  { target: 5_000_000, name: '5M' },
  { target: 10_000_000, name: '10M' },
  { target: 20_000_000, name: '20M' },
  { target: 50_000_000, name: '50M' }
];

// What the comparison says before the first dictation, in the language of the tables.
export function emptyComparison(locale: string | null | undefined): string {
  return isChineseLocale(locale) ? '开始录入，见证你的进步！' : 'Start dictating and watch your progress!';
}

export function milestoneTable(locale: string | null | undefined): readonly LiteraryMilestone[] {
  return isChineseLocale(locale) ? CHINESE_TABLE : OTHER_TABLE;
}

export interface NextGoal {
  target: number;
  displayName: string;
  targetName: string;
  percentage: number;
}

// The next whole book (from the fourth row on) or round figure above the total; none beyond the
// last fixed goal.
export function nextGoal(total: number, locale: string | null | undefined): NextGoal | null {
  const book = milestoneTable(locale)
    .slice(3)
    .find((row) => row.charactersPerPiece > total);
  let goal: Omit<NextGoal, 'percentage'> | null = null;
  if (book) {
    goal = {
      target: book.charactersPerPiece,
      displayName: book.name,
      targetName: compactNumber(book.charactersPerPiece, locale)
    };
  } else {
    const fixed = FIXED_GOALS.find((candidate) => candidate.target > total);
    if (fixed) {
      const unit = isChineseLocale(locale) ? ' 字符' : ' chars';
      goal = { target: fixed.target, displayName: fixed.name + unit, targetName: fixed.name };
    }
  }
  if (!goal) return null;
  return { ...goal, percentage: Math.round((total / goal.target) * 100) };
}

function isCompletionTemplate(template: string): boolean {
  return template.includes('完成') || template.includes('completed');
}

// The total told as literature: how many pieces of the first row that holds it, or the share
// of a book not yet finished.
export function literaryComparison(total: number, locale: string | null | undefined): string {
  if (total <= 0) return emptyComparison(locale);
  const table = milestoneTable(locale);
  const row = table.find((candidate) => candidate.maximum >= total) ?? table[table.length - 1];
  const count = Math.floor(total / row.charactersPerPiece);
  if (count === 0 && isCompletionTemplate(row.template)) {
    const percentage = Math.round((total / row.charactersPerPiece) * 100);
    return isChineseLocale(locale) ? `相当于 ${percentage}% 的${row.name}` : `Equivalent to ${percentage}% of ${row.name}`;
  }
  return row.template.replace('{count}', String(count));
}
