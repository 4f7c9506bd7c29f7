import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { PageListeners } from '$lib/bridge';
import { ScriptedTransport, settle } from '$lib/testing/scripted_transport';
import { locale } from '$lib/i18n';
import { createConfigStore } from '$lib/stores/config_store';
import { followBackendEvents, isBubblePath } from './root_layout';

let bridge: ScriptedTransport;
let storage: Map<string, string>;
let classes: Set<string>;

beforeEach(() => {
  bridge = new ScriptedTransport().install();
  storage = new Map();
  classes = new Set();
  vi.stubGlobal('localStorage', {
    getItem: (key: string) => storage.get(key) ?? null,
    setItem: (key: string, value: string) => storage.set(key, value)
  });
  vi.stubGlobal('document', {
    documentElement: { lang: '', dir: '', classList: { toggle: (name: string, on: boolean) => (on ? classes.add(name) : classes.delete(name)) } }
  });
});

afterEach(() => {
  vi.unstubAllGlobals();
  delete (globalThis as { __MURMURPAD__?: unknown }).__MURMURPAD__;
});

describe('root layout events', () => {
  it('registers its five events in order and follows them without saving', async () => {
    bridge.answer('ga4_track_translation_target_changed', null);
    const config = createConfigStore();
    const listeners = new PageListeners();
    await followBackendEvents(listeners, config);
    for (const event of ['show-notification', 'input-language-changed', 'target-language-changed', 'provider-changed', 'ui-language-changed']) {
      expect(bridge.listenerCount(event), event).toBe(1);
    }
    bridge.push('ui-language-changed', { language: 'ja' });
    // The language applies once its dictionary has loaded.
    await vi.waitFor(() => expect(get(locale)).toBe('ja'));
    await settle();
    expect(get(config).selectedUiLanguage).toBe('ja');
    bridge.push('ui-language-changed', { language: 42 });
    bridge.push('ui-language-changed', null);
    await settle();
    expect(get(locale)).toBe('ja');
    bridge.push('input-language-changed', { language: 'de' });
    bridge.push('target-language-changed', { language: 'fr' });
    expect(get(config)).toMatchObject({ selectedInputLanguage: 'de', selectedTargetLanguage: 'fr' });
    expect(bridge.callsOf('save_ui_language')).toEqual([]);
    expect(bridge.callsOf('save_input_language')).toEqual([]);
    expect(bridge.callsOf('ga4_track_translation_target_changed')).toEqual([{ oldTarget: 'disable', newTarget: 'fr', source: 'tray' }]);
    listeners.releaseAll();
    expect(bridge.listenerCount('ui-language-changed')).toBe(0);
  });

  it('tells the bubble route from the main one', () => {
    expect(isBubblePath('/bubble')).toBe(true);
    expect(isBubblePath('/')).toBe(false);
    expect(isBubblePath('/bubble/')).toBe(false);
  });
});

describe('theme', () => {
  it('reads an unknown stored theme as light, writes it back and tells the window', async () => {
    bridge.answer('set_window_theme', null);
    storage.set('theme', 'blue');
    const { themeStore } = await import('./stores/theme');
    themeStore.mount();
    expect(storage.get('theme')).toBe('light');
    expect(classes.has('dark')).toBe(false);
    expect(bridge.callsOf('set_window_theme')).toEqual([{ theme: 'light' }]);
    themeStore.toggleTheme();
    expect(storage.get('theme')).toBe('dark');
    expect(classes.has('dark')).toBe(true);
    // Another window's write is followed without writing back.
    themeStore.follow('light');
    expect(classes.has('dark')).toBe(false);
    expect(storage.get('theme')).toBe('dark');
    expect(get(themeStore.theme)).toBe('light');
  });
});
