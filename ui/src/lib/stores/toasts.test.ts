import { afterEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { toasts } from './toasts';

afterEach(() => vi.useRealTimers());

describe('toasts', () => {
  it('lets toasts added a second apart leave one by one, each after its 3 s', () => {
    vi.useFakeTimers();
    const messages = () => get(toasts).map((toast) => toast.message);
    toasts.add('first');
    vi.advanceTimersByTime(1000);
    toasts.success('second');
    vi.advanceTimersByTime(1000);
    toasts.error('third');
    expect(messages()).toEqual(['first', 'second', 'third']);
    vi.advanceTimersByTime(999);
    expect(messages()).toEqual(['first', 'second', 'third']);
    vi.advanceTimersByTime(1);
    expect(messages()).toEqual(['second', 'third']);
    vi.advanceTimersByTime(1000);
    expect(messages()).toEqual(['third']);
    vi.advanceTimersByTime(1000);
    expect(messages()).toEqual([]);
  });

  it('removes a toast at once and keeps the types and durations', () => {
    vi.useFakeTimers();
    const id = toasts.add('kept', 'info', 10000);
    expect(get(toasts)).toEqual([{ id, message: 'kept', type: 'info', duration: 10000 }]);
    toasts.remove(id);
    expect(get(toasts)).toEqual([]);
  });
});
