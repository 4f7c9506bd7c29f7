import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { redactSensitiveText } from './redact';

// The back end's redaction test reads the same file.
const vectors = JSON.parse(
  readFileSync(new URL('../../../../tests/telemetry/golden/redaction_vectors.json', import.meta.url), 'utf8')
) as { cases: { text: string; expected: string }[] };

describe('redaction of page event texts', () => {
  it.each(vectors.cases)('redacts %#', ({ text, expected }) => {
    expect(redactSensitiveText(text)).toBe(expected);
  });

  it('treats a boundary between non-ASCII letters and a token like the back end', () => {
    // "é" is a word character, so no boundary lies before the run of key characters.
    expect(redactSensitiveText('é' + 'k'.repeat(40))).toBe('é' + 'k'.repeat(40));
    expect(redactSensitiveText('ключ ' + 'k'.repeat(40))).toBe('ключ [REDACTED]');
  });
});
