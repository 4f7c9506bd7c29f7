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
    setItem: (key: string, value: string) => storage.set(key, value),
    removeItem: (key: string) => storage.delete(key)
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
  // The desktop's preference as the window tells it, with the listeners of its changes.
  function stubDesktop(dark: boolean) {
    const listeners: (() => void)[] = [];
    const query = {
      get matches() {
        return dark;
      },
      addEventListener: (_: string, listener: () => void) => listeners.push(listener)
    };
    vi.stubGlobal('matchMedia', (text: string) => {
      expect(text).toBe('(prefers-color-scheme: dark)');
      return query;
    });
    return (next: boolean) => {
      dark = next;
      for (const listener of listeners) listener();
    };
  }

  it('without a chosen theme shows the desktop’s and follows its changes', async () => {
    bridge.answer('set_window_theme', null);
    const desktop = stubDesktop(true);
    storage.set('theme', 'blue');
    const { themeStore } = await import('./stores/theme');
    themeStore.mount();
    expect(storage.has('theme')).toBe(false);
    expect(classes.has('dark')).toBe(true);
    expect(bridge.callsOf('set_window_theme')).toEqual([{ theme: 'system' }]);
    desktop(false);
    expect(classes.has('dark')).toBe(false);
    expect(get(themeStore.theme)).toBe('light');

    // A chosen theme stays whatever the desktop does.
    themeStore.toggleTheme();
    expect(storage.get('theme')).toBe('dark');
    expect(classes.has('dark')).toBe(true);
    desktop(false);
    expect(classes.has('dark')).toBe(true);
    // Another window's write is followed without writing back.
    themeStore.follow('light');
    expect(classes.has('dark')).toBe(false);
    expect(storage.get('theme')).toBe('dark');
    expect(get(themeStore.theme)).toBe('light');
    themeStore.follow(null);
    desktop(true);
    expect(get(themeStore.theme)).toBe('dark');
  });
});
