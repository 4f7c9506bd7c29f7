// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { ScriptedTransport } from '$lib/testing/scripted_transport';
import { themeStore } from '$lib/stores/theme';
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

  it('hands the theme back to the desktop with "Follow the System", and a chosen theme leaves it', () => {
    localStorage.setItem('theme', 'dark');
    const host = document.createElement('div');
    document.body.append(host);
    const view = mount(SystemSettingsTab, { target: host, props: {} });
    themeStore.mount();
    flushSync();
    const follows = () => host.querySelector('[data-setting-switch="theme_follows_system"]') as HTMLButtonElement;
    expect(follows().getAttribute('aria-checked')).toBe('false');

    follows().click();
    flushSync();
    expect(follows().getAttribute('aria-checked')).toBe('true');
    expect(localStorage.getItem('theme')).toBeNull();
    // This desktop prefers light.
    expect(document.documentElement.classList.contains('dark')).toBe(false);

    // Off again: the theme shown now becomes the choice.
    follows().click();
    flushSync();
    expect(localStorage.getItem('theme')).toBe('light');

    follows().click();
    (host.querySelector('[data-setting-switch="dark_mode"]') as HTMLButtonElement).click();
    flushSync();
    expect(localStorage.getItem('theme')).toBe('dark');
    expect(follows().getAttribute('aria-checked')).toBe('false');
    unmount(view);
    host.remove();
  });
});
