import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { get } from 'svelte/store';
import { ScriptedTransport, settle } from '$lib/testing/scripted_transport';
import { BooleanSettingStore } from './boolean_setting';
import { toasts } from './toasts';

let bridge: ScriptedTransport;

beforeEach(() => {
  bridge = new ScriptedTransport().install();
  bridge.answer('ga4_track_setting_toggled', null).answer('ga4_track_analytics_toggled', null);
});

afterEach(() => {
  delete (globalThis as { __MURMURPAD__?: unknown }).__MURMURPAD__;
});

describe('BooleanSettingStore', () => {
  it('loads by the squashed name and falls back to the default', async () => {
    bridge.answer('get_boolean_setting', ({ settingName }: Record<string, unknown>) => (settingName === 'mutewhendictating' ? true : null));
    const mute = new BooleanSettingStore('mute_when_dictating', false);
    const beep = new BooleanSettingStore('beep_sounds', true);
    await Promise.all([mute.ready, beep.ready]);
    expect(get(mute)).toEqual({ value: true, loading: false, error: null, loaded: true });
    expect(beep.value).toBe(true);
    bridge.fail('get_boolean_setting', 'not available yet');
    const failed = new BooleanSettingStore('auto_enter', false);
    await failed.ready;
    expect(get(failed)).toMatchObject({ value: false, error: 'not available yet', loaded: true });
  });

  it('saves a written value and reports it, restoring the old one on failure', async () => {
    bridge.answer('get_boolean_setting', false).answer('save_boolean_setting', null);
    const setting = new BooleanSettingStore('mute_when_dictating', false);
    await setting.ready;
    setting.value = true;
    await settle();
    expect(bridge.callsOf('save_boolean_setting')).toEqual([{ settingName: 'mutewhendictating', value: true }]);
    expect(bridge.callsOf('ga4_track_setting_toggled')).toEqual([{ settingName: 'mutewhendictating', enabled: true, source: 'ui' }]);

    bridge.fail('save_boolean_setting', 'disk full');
    const shown: string[] = [];
    const stop = toasts.subscribe((list) => list.forEach((toast) => shown.push(toast.message)));
    expect(await setting.save(false)).toBe(false);
    stop();
    expect(get(setting)).toMatchObject({ value: true, error: 'disk full' });
    expect(shown).toContain('disk full');
  });

  it('follows "setting-changed" with source "system"', async () => {
    bridge.answer('get_boolean_setting', true);
    const analytics = new BooleanSettingStore('analytics', true);
    await analytics.ready;
    await settle();
    bridge.push('setting-changed', { setting: 'beepsounds', value: false });
    expect(analytics.value).toBe(true);
    bridge.push('setting-changed', { setting: 'analytics', value: false });
    expect(analytics.value).toBe(false);
    expect(bridge.callsOf('ga4_track_setting_toggled')).toEqual([{ settingName: 'analytics', enabled: false, source: 'system' }]);
    expect(bridge.callsOf('ga4_track_analytics_toggled')).toEqual([{ enabled: false }]);
    analytics.cleanup();
    expect(bridge.listenerCount('setting-changed')).toBe(0);
  });

  it('ignores writes before loading and unchanged values', async () => {
    let answer: (value: unknown) => void = () => {};
    bridge.answer('get_boolean_setting', () => new Promise((resolve) => (answer = resolve)));
    bridge.answer('save_boolean_setting', null);
    const setting = new BooleanSettingStore('auto_enter', false);
    setting.value = true;
    answer(false);
    await setting.ready;
    setting.value = false;
    await settle();
    expect(bridge.callsOf('save_boolean_setting')).toEqual([]);
  });
});
