// Removes what may identify the user from a free text (an error message) before it goes into a
// usage event: paths, network addresses, e-mail addresses and key-like tokens become fixed
// placeholders, and the text is cut to 200 characters. The back end's redaction does the same;
// both are checked against the same cases.

// Unicode-aware like the back end's engine: \d is any decimal digit, \s any white space, and a
// word boundary is one between Unicode word characters and others.
const WORD = String.raw`[\p{L}\p{N}\p{M}\p{Pc}]`;
const START = `(?<!${WORD})`;
const END = `(?!${WORD})`;

const STEPS: [RegExp, string][] = [
  [/(\/(?:Users|home|var|tmp|etc|opt)[^\s:"']+)/gu, '[PATH]'],
  [/([A-Za-z]:\\[^\s:"']+|\\\\[^\s:"']+)/gu, '[PATH]'],
  [new RegExp(`${START}\\p{Nd}{1,3}\\.\\p{Nd}{1,3}\\.\\p{Nd}{1,3}\\.\\p{Nd}{1,3}${END}`, 'gu'), '[IP]'],
  [new RegExp(`${START}[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}${END}`, 'gu'), '[EMAIL]'],
  [new RegExp(`${START}[A-Za-z0-9_-]{32,}${END}`, 'gu'), '[REDACTED]']
];

const LIMIT = 200;

export function redactSensitiveText(text: string): string {
  let result = text;
  for (const [pattern, placeholder] of STEPS) result = result.replace(pattern, () => placeholder);
  const characters = Array.from(result);
  return characters.length > LIMIT ? characters.slice(0, LIMIT).join('') + '...' : result;
}
