import { describe, expect, it } from 'vitest';
import { compareVersions } from './versions';

describe('release versions', () => {
  it.each([
    ['1.8.7-nightly.4', '1.8.8', -1],
    ['1.8.7-nightly.4', '1.8.1', 1],
    ['1.8.7-nightly.4', '1.8.7', -1],
    ['1.8.7-nightly.4', '1.8.7-nightly.10', -1],
    ['1.8.7-nightly.4', 'v1.8.7-nightly.4', 0],
    ['1.8.7-beta', '1.8.7-nightly', -1],
    ['1.8', '1.8.0', 0],
    ['1.10.0', '1.9.9', 1],
    ['2.0.0+build.5', '2.0.0', 0]
  ])('%s against %s compares as %i', (a, b, order) => {
    expect(compareVersions(a, b)).toBe(order);
    expect(compareVersions(b, a)).toBe(-order || 0);
  });
});
