// The text-replacement rules of the vocabulary page as the preview applies them: one rule per
// line, "source -> target", each source taken literally. Only lines with "->" are rules; in those
// a first "→" also splits.

export interface ReplacementRule {
  source: string;
  target: string;
}

export const DEFAULT_PREVIEW_INPUT = 'Contact 7 is ready, um';

// The trimmed non-empty lines of a text: what the back end stores for a list edited as text.
export function nonEmptyLines(text: string): string[] {
  return text
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line.length > 0);
}

// The rules of the lines that hold an arrow; a rule with an empty source is dropped.
export function parseRules(text: string): ReplacementRule[] {
  const rules: ReplacementRule[] = [];
  for (const line of nonEmptyLines(text)) {
    if (!line.includes('->')) continue;
    const normalised = line.replace('→', '->');
    const [source, target = ''] = normalised.split('->');
    if (source.trim() === '') continue;
    rules.push({ source: source.trim(), target: target.trim() });
  }
  return rules;
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

// The input after every rule, one after another, each on the running result.
export function applyRules(input: string, rules: ReplacementRule[], caseInsensitive: boolean): string {
  let result = input;
  for (const { source, target } of rules) {
    const pattern = new RegExp(escapeRegExp(source), caseInsensitive ? 'gi' : 'g');
    // A function keeps "$&" and friends in the target as plain text.
    result = result.replace(pattern, () => target);
  }
  return result;
}

// The preview's output: "—" when it comes out empty.
export function previewOutput(input: string, rulesText: string, caseInsensitive: boolean): string {
  const output = applyRules(input, parseRules(rulesText), caseInsensitive);
  return output === '' ? '—' : output;
}
