import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { ScriptedTransport, settle } from '$lib/testing/scripted_transport';
import { changeLanguage } from '$lib/i18n';
import { createConfigStore, defaultConfig } from './config_store';
import { clearLanguageOptionsCache } from './language_options';
import { toasts } from './toasts';

let bridge: ScriptedTransport;

beforeEach(() => {
  clearLanguageOptionsCache();
  bridge = new ScriptedTransport().install();
  bridge.answer('get_provider_language_options', [['auto', 'automatic'], ['en', 'English'], ['ja', 'Japanese']]);
  for (const ga4 of ['ga4_track_provider_changed', 'ga4_track_translation_target_changed', 'ga4_track_translation_engine_event']) {
    bridge.answer(ga4, null);
  }
});

afterEach(() => {
  vi.useRealTimers();
  delete (globalThis as { __MURMURPAD__?: unknown }).__MURMURPAD__;
});

describe('ConfigStore loading', () => {
  it('holds the defaults before loading', () => {
    const state = get(createConfigStore());
    expect(state).toEqual(defaultConfig());
    expect(state.selectedProvider).toBe('groq');
    expect(state.selectedModel).toBe('whisper-large-v3-turbo');
    expect(state.isLoading).toEqual({ provider: false, model: false, apiKey: false, initial: true });
    expect(Object.keys(state.apiKeys)).toEqual(['groq', 'qwen', 'mistral', 'assemblyai', 'volcanoengine', 'elevenlabs', 'soniox', 'local']);
  });

  it.each([
    ['qwen', 'qwen2-audio-asr', 'qwen3-asr-flash'],
    ['qwen', ' Qwen-ASR ', 'qwen3-asr-flash'],
    ['local', 'whisper-turbo', 'whisper-cpp-turbo'],
    ['volcanoengine', 'bigmodel-flash', 'bigmodel-standard'],
    ['groq', 'some-future-model', 'some-future-model'],
    ['mistral', '', 'voxtral-mini-latest']
  ])('maps a saved %s model %j to %j', async (provider, saved, expected) => {
    bridge.answer('get_api_provider', provider).answer('get_provider_saved_model', saved);
    bridge.answer('get_api_key', 'gsk_x');
    const store = createConfigStore();
    await store.loadConfiguration();
    expect(get(store).selectedModel).toBe(expected);
    expect(get(store).isLoading.initial).toBe(false);
  });

  it('counts a user with only a Soniox key as not new', async () => {
    bridge.answer('get_api_provider', 'groq').answer('get_soniox_api_key', 'sx-key');
    const store = createConfigStore();
    expect(await store.loadConfiguration()).toEqual({ isNewUser: false, isChineseSystem: false });
    expect(get(store).apiKeys.soniox).toBe('sx-key');
    bridge.answer('get_soniox_api_key', '');
    expect((await createConfigStore().loadConfiguration()).isNewUser).toBe(true);
  });

  it('moves a new user on a Chinese system to Volcano Engine with its own saved model', async () => {
    vi.stubGlobal('navigator', { language: 'zh-CN', languages: [] });
    const savedModels: Record<string, string> = { groq: 'whisper-large-v3-turbo', volcanoengine: 'bigmodel-flash' };
    bridge
      .answer('get_api_provider', 'groq')
      .answer('get_provider_saved_model', ({ provider }: Record<string, unknown>) => savedModels[provider as string])
      .answer('save_api_provider', null)
      .answer('save_ui_language', null);
    const store = createConfigStore();
    try {
      expect(await store.loadConfiguration()).toEqual({ isNewUser: true, isChineseSystem: true });
    } finally {
      vi.unstubAllGlobals();
      await changeLanguage('en', false);
    }
    expect(get(store)).toMatchObject({ selectedProvider: 'volcanoengine', selectedModel: 'bigmodel-standard', selectedUiLanguage: 'zh-Hans' });
    expect(bridge.callsOf('save_api_provider')).toEqual([{ provider: 'volcanoengine', skipLocalPrepareEvent: null }]);
    expect(bridge.callsOf('save_ui_language')).toEqual([{ language: 'zh-Hans' }]);
  });

  it('reads the Volcano Engine credentials and flags unreadable ones', async () => {
    bridge.answer('get_volcanoengine_api_key', '{"app_id":"123","token":"abcdefghijk"}');
    const store = createConfigStore();
    await store.loadConfiguration();
    expect(get(store).volcanoEngineCredentials).toEqual({ appId: '123', token: 'abcdefghijk' });
    bridge.answer('get_volcanoengine_api_key', 'not json');
    const broken = createConfigStore();
    await broken.loadConfiguration();
    expect(get(broken).apiKeyStatuses.volcanoengine).toBe('❌ Failed to parse stored credentials. Please re-enter.');
  });
});

describe('ConfigStore changes', () => {
  it('refuses bad Volcano Engine credentials before any command', async () => {
    const store = createConfigStore();
    expect(await store.testAndSaveVolcanoEngineCredentials('12ab', 'abcdefghijk')).toBe(false);
    expect(get(store).apiKeyStatuses.volcanoengine).toBe('❌ App ID should contain only numbers');
    expect(await store.testAndSaveVolcanoEngineCredentials(' 123 ', '123456789')).toBe(false);
    expect(get(store).apiKeyStatuses.volcanoengine).toBe('❌ Access Token seems too short');
    expect(await store.testAndSaveVolcanoEngineCredentials('', '')).toBe(false);
    expect(get(store).apiKeyStatuses.volcanoengine).toBe('❌ App ID is required');
    expect(bridge.calls).toEqual([]);
  });

  it('tests, saves and announces good Volcano Engine credentials', async () => {
    bridge.answer('test_volcanoengine_api_key', true).answer('save_volcanoengine_api_key', null);
    const store = createConfigStore();
    expect(await store.testAndSaveVolcanoEngineCredentials(' 4242 ', 'abcdefghijk')).toBe(true);
    expect(bridge.callsOf('save_volcanoengine_api_key')).toEqual([{ apiKey: '{"app_id":"4242","token":"abcdefghijk"}' }]);
    expect(get(store).volcanoEngineCredentials).toEqual({ appId: '4242', token: 'abcdefghijk' });
  });

  it('shows a failed key test with the provider name and the error, then clears it', async () => {
    vi.useFakeTimers();
    bridge.fail('test_mistral_api_key', '401');
    const store = createConfigStore();
    expect(await store.testAndSaveApiKey('mistral', 'bad')).toBe(false);
    expect(get(store).apiKeyStatuses.mistral).toBe('❌ Mistral API key test failed: 401');
    expect(bridge.callsOf('save_mistral_api_key')).toEqual([]);
    vi.advanceTimersByTime(4999);
    expect(get(store).apiKeyStatuses.mistral).not.toBe('');
    vi.advanceTimersByTime(1);
    expect(get(store).apiKeyStatuses.mistral).toBe('');
  });

  it('prepares a reselected local model again and saves nothing', async () => {
    bridge.answer('get_api_provider', 'local').answer('get_provider_saved_model', 'sensevoice-small');
    bridge.answer('prepare_local_model', null);
    const store = createConfigStore();
    await store.loadConfiguration();
    bridge.calls.length = 0;
    await store.setModel('sensevoice-small');
    expect(bridge.calls).toEqual([{ cmd: 'prepare_local_model', args: { model: 'sensevoice-small' } }]);
  });

  it('restores the previous model and shows an error when the save fails', async () => {
    bridge.fail('save_model', 'settings file is read-only');
    const store = createConfigStore();
    const shown: string[] = [];
    const stop = toasts.subscribe((list) => list.forEach((toast) => shown.push(`${toast.type}:${toast.message}`)));
    await store.setModel('whisper-large-v3');
    stop();
    expect(get(store).selectedModel).toBe('whisper-large-v3-turbo');
    expect(shown).toContain('error:settings file is read-only');
  });

  it('restores the previous input language when the save fails, keeps a saved one', async () => {
    bridge.fail('save_input_language', 'no');
    const store = createConfigStore();
    await store.setInputLanguage('ja');
    expect(get(store).selectedInputLanguage).toBe('auto');
    bridge.answer('save_input_language', null).answer('update_last_detected_language', null);
    await store.setInputLanguage('ja');
    expect(get(store).selectedInputLanguage).toBe('ja');
    expect(bridge.callsOf('update_last_detected_language')).toEqual([{ language: 'ja' }]);
  });

  it('saves a provider change in order and reports it once with source "ui"', async () => {
    bridge.answer('get_provider_saved_model', 'voxtral-small-latest');
    bridge.answer('save_api_provider', null).answer('save_input_language', null);
    const store = createConfigStore();
    await store.setProvider('mistral');
    expect(bridge.calls.map((call) => call.cmd)).toEqual([
      'get_provider_saved_model',
      'get_provider_language_options',
      'save_api_provider',
      'save_input_language',
      'ga4_track_provider_changed'
    ]);
    expect(bridge.callsOf('save_api_provider')).toEqual([{ provider: 'mistral', skipLocalPrepareEvent: null }]);
    expect(bridge.callsOf('ga4_track_provider_changed')).toEqual([{ oldProvider: 'groq', newProvider: 'mistral', source: 'ui' }]);
    // The back end's echo of the change finds the provider selected and does nothing.
    await store.updateProvider('mistral');
    expect(bridge.callsOf('ga4_track_provider_changed')).toHaveLength(1);
  });

  it('follows a tray provider change with source "tray" and keeps a valid language', async () => {
    bridge.answer('get_provider_saved_model', 'scribe_v1').answer('get_input_language', 'ja');
    const store = createConfigStore();
    await store.updateProvider('elevenlabs');
    expect(get(store)).toMatchObject({ selectedProvider: 'elevenlabs', selectedModel: 'scribe_v1', selectedInputLanguage: 'ja' });
    expect(bridge.callsOf('ga4_track_provider_changed')).toEqual([{ oldProvider: 'groq', newProvider: 'elevenlabs', source: 'tray' }]);
    expect(bridge.callsOf('save_api_provider')).toEqual([]);
  });
});

describe('provider language options', () => {
  it('answers the fallback after 5 s and discards a late answer', async () => {
    vi.useFakeTimers();
    let release: (value: unknown) => void = () => {};
    bridge.answer('get_provider_language_options', () => new Promise((resolve) => (release = resolve)));
    const { languageOptionsFor } = await import('./language_options');
    const first = languageOptionsFor('soniox');
    const shared = languageOptionsFor('soniox');
    vi.advanceTimersByTime(5000);
    expect(await first).toEqual([{ value: 'auto', label: 'Auto', disabled: false }]);
    expect(await shared).toEqual(await first);
    release([['auto', 'x'], ['de', 'German']]);
    await settle();
    // Not cached: the next request asks again.
    bridge.answer('get_provider_language_options', [['de', 'German']]);
    expect(await languageOptionsFor('soniox')).toEqual([{ value: 'de', label: 'German', disabled: false }]);
    expect(bridge.callsOf('get_provider_language_options')).toHaveLength(2);
  });
});
