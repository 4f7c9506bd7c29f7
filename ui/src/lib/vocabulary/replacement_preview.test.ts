import { describe, expect, it } from 'vitest';
import { DEFAULT_PREVIEW_INPUT, nonEmptyLines, parseRules, previewOutput } from './replacement_preview';

describe('replacement preview', () => {
  it.each([
    ['Contact 7 -> context7', true, DEFAULT_PREVIEW_INPUT, 'context7 is ready, um'],
    ['contact 7 -> context7', false, DEFAULT_PREVIEW_INPUT, DEFAULT_PREVIEW_INPUT],
    ['contact 7 -> context7', true, DEFAULT_PREVIEW_INPUT, 'context7 is ready, um'],
    // A line is a rule by its "->"; a "→" alone does not make one.
    ['Contact 7 → context7', true, DEFAULT_PREVIEW_INPUT, DEFAULT_PREVIEW_INPUT],
    ['a → b -> c', true, 'a', 'b'],
    // A full stop in a source is a full stop, not "any character"; so is "*".
    ['. -> !', true, 'a.b c', 'a!b c'],
    ['. -> !', true, 'abc', 'abc'],
    ['a* -> b', true, 'aaa a* x', 'aaa b x'],
    // "$&" in a target is plain text.
    ['um -> $&$&', true, 'um', '$&$&'],
    // Rules apply in turn on the running result.
    ['um -> uh\nuh -> ok', true, 'um', 'ok'],
    // No arrow or an empty source: no rule.
    ['Contact 7 context7\n -> gone', true, DEFAULT_PREVIEW_INPUT, DEFAULT_PREVIEW_INPUT],
    // An empty target removes; an empty output reads as a dash.
    ['um ->', true, 'um', '—'],
    ['', true, '', '—']
  ])('%j (case-insensitive %s) turns %j into %j', (rules, caseInsensitive, input, output) => {
    expect(previewOutput(input, rules, caseInsensitive)).toBe(output);
  });

  it('counts every non-empty line as a rule but parses only those with an arrow', () => {
    const text = '  a -> b \n\nno arrow\n -> x\n';
    expect(nonEmptyLines(text)).toEqual(['a -> b', 'no arrow', '-> x']);
    expect(parseRules(text)).toEqual([{ source: 'a', target: 'b' }]);
  });
});
