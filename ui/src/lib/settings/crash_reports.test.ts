import { afterEach, describe, expect, it } from 'vitest';
import { ScriptedTransport } from '$lib/testing/scripted_transport';
import { defaultBundleName, formatCrashTime, formatSize, withZipExtension } from './crash_reports';
import { CrashReportsPanel } from './crash_reports_panel.svelte';

afterEach(() => {
  delete (globalThis as { __MURMURPAD__?: unknown }).__MURMURPAD__;
});

describe('crash reports', () => {
  it.each([
    [1536, '1.50 KB'],
    [512, '512 B'],
    [10 * 1024 + 512, '10.5 KB'],
    [150 * 1024, '150 KB'],
    [3 * 1024 ** 4, '3072 GB'],
    [-1, '-'],
    [Number.NaN, '-']
  ])('shows %d bytes as %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });

  it('shows the crash time, else the file time, else "-"', () => {
    expect(formatCrashTime({ modified_utc: '2026-12-01T10:00:00Z' })).toBe(new Date('2026-12-01T10:00:00Z').toLocaleString());
    expect(formatCrashTime({ timestamp_utc: 'not a date', modified_utc: '2026-12-01T10:00:00Z' })).toBe('not a date');
    expect(formatCrashTime({})).toBe('-');
  });

  it('names the bundle after the local time and keeps a .zip in any case', () => {
    expect(defaultBundleName(new Date(2026, 0, 5, 7, 8, 9))).toBe('Murmurpad-crash-reports-20260105_070809.zip');
    expect(withZipExtension('/tmp/bundle')).toBe('/tmp/bundle.zip');
    expect(withZipExtension('/tmp/BUNDLE.ZIP')).toBe('/tmp/BUNDLE.ZIP');
  });

  it('exports to the chosen path with .zip appended, and shows an error answer', async () => {
    const bridge = new ScriptedTransport()
      .answer('plugin:dialog|save', '/home/me/support')
      .answer('export_crash_reports_bundle', ({ destinationPath }: Record<string, unknown>) => destinationPath)
      .install();
    const panel = new CrashReportsPanel();
    await panel.exportBundle(new Date(2026, 11, 16, 6, 0, 0));
    expect(bridge.callsOf('plugin:dialog|save')).toEqual([
      { options: { defaultPath: 'Murmurpad-crash-reports-20261216_060000.zip', filters: [{ name: 'ZIP', extensions: ['zip'] }] } }
    ]);
    expect(bridge.callsOf('export_crash_reports_bundle')).toEqual([{ destinationPath: '/home/me/support.zip' }]);
    expect(panel.exportedPath).toBe('/home/me/support.zip');

    bridge.fail('list_crash_reports', 'permission denied');
    await panel.load();
    expect(panel).toMatchObject({ error: 'permission denied', list: null, loading: false });
  });
});
