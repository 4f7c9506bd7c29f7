import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { get } from 'svelte/store';
import { ScriptedTransport } from '$lib/testing/scripted_transport';
import { createConfigStore } from '$lib/stores/config_store';
import { clearLanguageOptionsCache } from '$lib/stores/language_options';
import { CUSTOM_MODEL, ModelManagerState } from './model_manager.svelte';

let bridge: ScriptedTransport;

beforeEach(() => {
  clearLanguageOptionsCache();
  bridge = new ScriptedTransport().install();
  bridge.answer('get_api_provider', 'groq');
  bridge.answer('get_provider_saved_model', ({ provider }: Record<string, unknown>) => (provider === 'groq' ? 'my-whisper' : null));
  bridge.answer('get_input_language', 'auto');
  bridge.answer('get_ui_language', 'en');
  bridge.answer('get_translation_target_language', 'disable');
  bridge.answer('get_provider_language_options', [['auto', 'automatic']]);
  for (const id of ['', 'qwen_', 'mistral_', 'assemblyai_', 'volcanoengine_', 'elevenlabs_', 'soniox_']) bridge.answer(`get_${id}api_key`, '');
  for (const cmd of ['save_api_provider', 'save_model', 'save_input_language', 'ga4_track_provider_changed', 'save_volcanoengine_variant', 'ga4_track_translation_engine_event']) {
    bridge.answer(cmd, null);
  }
});

afterEach(() => {
  delete (globalThis as { __MURMURPAD__?: unknown }).__MURMURPAD__;
});

async function manager() {
  const store = createConfigStore();
  await store.loadConfiguration();
  return { store, manager: new ModelManagerState(store, { setError: () => {} }) };
}

describe('the key panel', () => {
  it('shows a saved model outside the options as an extra option and as the custom name', async () => {
    const { manager: view } = await manager();
    expect(view.config.selectedModel).toBe('my-whisper');
    expect(view.cloudOptions('groq').map((option) => option.value)).toEqual(['whisper-large-v3', 'whisper-large-v3-turbo', 'my-whisper']);
    expect(view.cloudOptions('mistral').map((option) => option.value)).toEqual(['voxtral-mini-latest', 'voxtral-small-latest']);

    const groq = view.cards.find((card) => card.id === 'groq')!;
    await view.rowClick(groq);
    expect(view.expandedId).toBe('groq');
    expect(view.panelModel).toBe(CUSTOM_MODEL);
    expect(view.customModelName).toBe('my-whisper');
  });

  it('makes the custom model active once the key is tested and saved, and collapses the card', async () => {
    bridge.answer('test_api_key', null).answer('save_api_key', null);
    const { store, manager: view } = await manager();
    const qwen = view.cards.find((card) => card.id === 'qwen')!;
    await view.expand(qwen);
    view.keyText = 'sk-qwen';
    view.panelModel = CUSTOM_MODEL;
    view.customModelName = ' qwen-custom ';
    bridge.answer('test_qwen_api_key', null).answer('save_qwen_api_key', null);
    await view.saveKey(qwen);
    expect(bridge.callsOf('save_qwen_api_key')).toEqual([{ apiKey: 'sk-qwen' }]);
    expect(get(store).selectedProvider).toBe('qwen');
    expect(get(store).selectedModel).toBe('qwen-custom');
    expect(view.expandedId).toBeNull();
  });

  it('keeps what the user types while the saved model is still being read', async () => {
    const { manager: view } = await manager();
    const groq = view.cards.find((card) => card.id === 'groq')!;
    const opening = view.expand(groq);
    view.keyText = 'gsk_typed';
    await opening;
    expect(view.keyText).toBe('gsk_typed');
    // Asked to open again while it is open (the page's own look at what needs a key).
    await view.expand(groq);
    expect(view.keyText).toBe('gsk_typed');
    expect(view.customModelName).toBe('my-whisper');
  });

  it('selects a configured cloud card with the model its filter names', async () => {
    bridge.answer('get_mistral_api_key', 'mk');
    const { store, manager: view } = await manager();
    view.filter = 'accurate';
    await view.rowClick(view.cards.find((card) => card.id === 'mistral')!);
    expect(get(store).selectedProvider).toBe('mistral');
    expect(get(store).selectedModel).toBe('voxtral-small-latest');
    expect(view.expandedId).toBeNull();
  });
});
