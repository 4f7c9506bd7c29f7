import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ScriptedTransport } from '$lib/testing/scripted_transport';
import { LAST_UPDATE_CHECK_KEY } from './update_flow';
import { UpdateScheduler, firstCheckDelay } from './update_scheduler';

const HOUR = 3_600_000;
let bridge: ScriptedTransport;
const storage = new Map<string, string>();

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-12-16T12:00:00Z'));
  storage.clear();
  vi.stubGlobal('localStorage', {
    getItem: (key: string) => storage.get(key) ?? null,
    setItem: (key: string, value: string) => storage.set(key, value)
  });
  bridge = new ScriptedTransport().fail('plugin:updater|check', 'offline').install();
});

afterEach(() => {
  UpdateScheduler.stop();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  delete (globalThis as { __MURMURPAD__?: unknown }).__MURMURPAD__;
});

const checks = () => bridge.callsOf('plugin:updater|check').length;

describe('the silent update checks', () => {
  it.each([
    ['no check before', null, 20_000],
    ['a check 23:59:50 ago', 24 * HOUR - 10_000, 20_000],
    ['a check 2 hours ago', 2 * HOUR, 22 * HOUR],
    ['a check two days ago', 48 * HOUR, 20_000],
    ['an unreadable time', 'yesterday', 20_000]
  ])('wait for the first check after %s', (_, ago, delay) => {
    const now = Date.now();
    const stored = ago === null ? null : typeof ago === 'string' ? ago : new Date(now - ago).toISOString();
    expect(firstCheckDelay(stored, now)).toBe(delay);
  });

  it('runs the first check when it is due, then every 24 hours, and nothing after stop', () => {
    storage.set(LAST_UPDATE_CHECK_KEY, new Date(Date.now() - 2 * HOUR).toISOString());
    UpdateScheduler.start();
    vi.advanceTimersByTime(22 * HOUR - 1);
    expect(checks()).toBe(0);
    vi.advanceTimersByTime(1);
    expect(checks()).toBe(1);
    vi.advanceTimersByTime(24 * HOUR);
    expect(checks()).toBe(2);
    UpdateScheduler.stop();
    vi.advanceTimersByTime(48 * HOUR);
    expect(checks()).toBe(2);
  });

  it('starts over on a second start instead of running twice', () => {
    UpdateScheduler.start();
    vi.advanceTimersByTime(10_000);
    UpdateScheduler.start();
    vi.advanceTimersByTime(19_999);
    expect(checks()).toBe(0);
    vi.advanceTimersByTime(1);
    expect(checks()).toBe(1);
  });
});
