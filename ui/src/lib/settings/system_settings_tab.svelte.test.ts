// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { ScriptedTransport } from '$lib/testing/scripted_transport';
import SystemSettingsTab from './SystemSettingsTab.svelte';

beforeEach(() => {
  new ScriptedTransport().answer('set_window_theme', null).install();
});

afterEach(() => {
  delete (globalThis as { __MURMURPAD__?: unknown }).__MURMURPAD__;
});

describe('the system tab', () => {
  it('hides "Restore Clipboard" while the clipboard is off, keeping its value, and offers the Caps Lock lamp', () => {
    const host = document.createElement('div');
    document.body.append(host);
    const props = $state({ disableClipboard: false, restoreClipboard: true, isMac: false });
    const view = mount(SystemSettingsTab, { target: host, props });
    flushSync();
    const restore = () => host.querySelector('[data-setting-switch="restore_clipboard"]');
    expect(restore()?.getAttribute('aria-checked')).toBe('true');
    expect(host.querySelector('[data-setting-switch="capslock_led_indicator"]')).not.toBeNull();
    expect(host.querySelector('[data-setting-switch="monochrome_tray_icon"]')).toBeNull();

    (host.querySelector('[data-setting-switch="disable_clipboard"]') as HTMLButtonElement).click();
    flushSync();
    expect(props.disableClipboard).toBe(true);
    expect(restore()).toBeNull();
    expect(props.restoreClipboard).toBe(true);

    (host.querySelector('[data-setting-switch="dark_mode"]') as HTMLButtonElement).click();
    flushSync();
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    unmount(view);
    host.remove();
  });
});
