// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { warmFonts, type TypeVariant } from './font_warmup';

const VARIANTS: TypeVariant[] = [
  { weight: 400, px: 14 },
  { weight: 600, px: 24 },
  { weight: 500, px: 10 }
];

interface Sample {
  weight: string;
  size: string;
  visibility: string;
  hidden: string | null;
  connectedWhenMeasured: boolean;
}

let parent: HTMLElement;
let samples: Sample[];

beforeEach(() => {
  vi.useFakeTimers();
  parent = document.createElement('div');
  document.body.appendChild(parent);
  samples = [];
  // The width read is what makes the web view lay the sample out, and so look its font up.
  vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockImplementation(function (this: HTMLElement) {
    samples.push({
      weight: this.style.fontWeight,
      size: this.style.fontSize,
      visibility: this.style.visibility,
      hidden: this.getAttribute('aria-hidden'),
      connectedWhenMeasured: this.parentElement === parent
    });
    return 0;
  });
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
  parent.remove();
});

describe('font warm-up', () => {
  it('lays out one hidden sample per task, in order, and leaves nothing behind', () => {
    warmFonts(VARIANTS, parent);
    expect(samples).toEqual([]); // nothing in the caller's own task
    vi.advanceTimersToNextTimer();
    expect(samples.map((s) => [s.weight, s.size])).toEqual([['400', '14px']]);
    vi.runAllTimers();
    expect(samples.map((s) => [s.weight, s.size])).toEqual([
      ['400', '14px'],
      ['600', '24px'],
      ['500', '10px']
    ]);
    expect(samples.every((s) => s.connectedWhenMeasured && s.visibility === 'hidden' && s.hidden === 'true')).toBe(true);
    expect(parent.childElementCount).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('stops where it is when asked', () => {
    const stop = warmFonts(VARIANTS, parent);
    vi.advanceTimersToNextTimer();
    stop();
    vi.runAllTimers();
    expect(samples).toHaveLength(1);
    expect(vi.getTimerCount()).toBe(0);
    stop(); // a second stop is harmless
  });
});
