import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ScriptedTransport, settle } from '$lib/testing/scripted_transport';
import type { Platform } from '$lib/platform';
import { Permissions, type PermissionHost } from './permissions.svelte';

let bridge: ScriptedTransport;
let host: PermissionHost & { opened: number; status: string; error: string; platformValue: Platform; may: boolean };
let permissions: Permissions;

beforeEach(() => {
  vi.useFakeTimers();
  bridge = new ScriptedTransport().install();
  host = {
    opened: 0,
    status: 'Ready',
    error: '',
    platformValue: 'macos',
    may: true,
    platform: () => host.platformValue,
    mayShowPrivacy: () => host.may,
    openPrivacySettings: () => (host.opened += 1),
    setStatus: (text) => (host.status = text),
    setError: (text) => (host.error = text)
  };
  permissions = new Permissions(host);
  bridge.answer('show_settings_window_for_permissions', null);
});

afterEach(() => {
  permissions.stopPoll();
  vi.useRealTimers();
});

describe('the start check', () => {
  it('on Linux grants both and asks nothing', async () => {
    host.platformValue = 'linux';
    await permissions.startCheck();
    expect([permissions.microphone, permissions.accessibility]).toEqual(['granted', 'granted']);
    expect(bridge.calls).toEqual([]);
    expect(host.opened).toBe(0);
  });

  it('on macOS surfaces the privacy tab for a missing permission, unless the onboarding shows', async () => {
    bridge.answer('check_permission_status', 'granted').answer('check_accessibility_permission_status', false);
    host.may = false;
    await permissions.startCheck();
    expect(permissions.accessibility).toBe('denied');
    expect(host.opened).toBe(0);
    host.may = true;
    await permissions.startCheck();
    expect(host.opened).toBe(1);
    expect(bridge.callsOf('show_settings_window_for_permissions')).toHaveLength(1);
  });

  it('falls back to the plug-in for accessibility, then to unknown', async () => {
    bridge
      .answer('check_permission_status', 'granted')
      .fail('check_accessibility_permission_status', 'no')
      .answer('plugin:macos-permissions|check_accessibility_permission', true);
    await permissions.startCheck();
    expect(permissions.accessibility).toBe('granted');
    bridge.fail('plugin:macos-permissions|check_accessibility_permission', 'no');
    await permissions.startCheck();
    expect(permissions.accessibility).toBe('unknown');
  });
});

describe('the accessibility request', () => {
  it('polls every 2 s until granted', async () => {
    let granted = false;
    bridge
      .answer('plugin:macos-permissions|request_accessibility_permission', null)
      .answer('check_permission_status', 'granted')
      .answer('check_accessibility_permission_status', () => granted)
      .answer('reset_accessibility_cache', null);
    host.may = false;
    await permissions.requestAccessibility();
    await vi.advanceTimersByTimeAsync(4000);
    expect(bridge.callsOf('reset_accessibility_cache')).toHaveLength(2);
    granted = true;
    await vi.advanceTimersByTimeAsync(2000);
    expect(permissions.accessibility).toBe('granted');
    await vi.advanceTimersByTimeAsync(10000);
    expect(bridge.callsOf('reset_accessibility_cache')).toHaveLength(3);
  });

  it('stops polling after 30 s and the status returns to Ready', async () => {
    bridge
      .answer('plugin:macos-permissions|request_accessibility_permission', null)
      .answer('check_permission_status', 'granted')
      .answer('check_accessibility_permission_status', false)
      .answer('reset_accessibility_cache', null);
    host.may = false;
    await permissions.requestAccessibility();
    expect(host.status).not.toBe('Ready');
    await vi.advanceTimersByTimeAsync(30000);
    expect(host.status).toBe('Ready');
    const polls = bridge.callsOf('reset_accessibility_cache').length;
    await vi.advanceTimersByTimeAsync(10000);
    expect(bridge.callsOf('reset_accessibility_cache')).toHaveLength(polls);
  });

  it('shows the command answer when the plug-in fails, and the error when both fail', async () => {
    bridge
      .fail('plugin:macos-permissions|request_accessibility_permission', 'none')
      .answer('request_accessibility_permission', 'opened settings')
      .answer('check_permission_status', 'granted')
      .answer('check_accessibility_permission_status', true);
    await permissions.requestAccessibility();
    expect(host.status).toBe('opened settings');
    bridge.fail('request_accessibility_permission', 'denied');
    await expect(permissions.requestAccessibility()).rejects.toBe('denied');
    expect(host.error).not.toBe('');
  });
});

describe('single checks', () => {
  it('read the status, or unknown on failure', async () => {
    bridge.answer('check_permission_status', 'denied').fail('check_accessibility_permission_status', 'x');
    const mic = permissions.checkMicrophone();
    expect(permissions.microphone).toBe('checking');
    await mic;
    await permissions.checkAccessibility();
    await settle();
    expect([permissions.microphone, permissions.accessibility]).toEqual(['denied', 'unknown']);
  });
});
