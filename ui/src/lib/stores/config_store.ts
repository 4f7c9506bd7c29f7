// The back end's configuration as every view of a page sees it: provider, model, languages,
// keys and their statuses, Volcano Engine credentials and the shortcut list. Each operation
// changes the store first and then calls the back end.
import { derived, get, writable } from 'svelte/store';
import { CommandBindings } from '$bindings';
import { invoke, unwrap, type CommandResult } from '$lib/bridge';
import { changeLanguage, currentLanguage, locale, translate } from '$lib/i18n';
import { webviewLanguage } from '$lib/i18n/languages';
import * as analytics from '$lib/analytics';
import { dispatchPageEvent } from '$lib/page_events';
import { toasts } from './toasts';
import { FALLBACK_LANGUAGE_OPTIONS, keepLanguage, languageOptionsFor, type LanguageOption } from './language_options';
import {
  CLOUD_PROVIDERS,
  PROVIDERS,
  VOLCANO_VARIANT,
  firstModel,
  hasModel,
  mapChosenModel,
  mapSavedModel,
  modelLabel,
  modelsFor,
  validateModelForProvider
} from './model_catalogue';
import { normaliseShortcuts, sentMode, type Shortcut, type ShortcutMode } from './shortcuts';

type InputType = 'password' | 'text';

export interface ConfigState {
  selectedProvider: string;
  selectedModel: string;
  selectedInputLanguage: string;
  selectedUiLanguage: string;
  apiKeys: Record<string, string>;
  volcanoEngineCredentials: { appId: string; token: string };
  volcanoEngineVariant: string;
  apiKeyStatuses: Record<string, string>;
  apiKeyInputTypes: Record<string, InputType>;
  volcanoEngineInputType: InputType;
  isLoading: { provider: boolean; model: boolean; apiKey: boolean; initial: boolean };
  selectedTargetLanguage: string;
  shortcuts: Shortcut[];
}

const perProvider = <T>(value: T): Record<string, T> => Object.fromEntries(PROVIDERS.map((id) => [id, value]));

export function defaultConfig(): ConfigState {
  return {
    selectedProvider: 'groq',
    selectedModel: 'whisper-large-v3-turbo',
    selectedInputLanguage: 'auto',
    selectedUiLanguage: 'en',
    apiKeys: perProvider(''),
    volcanoEngineCredentials: { appId: '', token: '' },
    volcanoEngineVariant: 'standard',
    apiKeyStatuses: perProvider(''),
    apiKeyInputTypes: perProvider<InputType>('password'),
    volcanoEngineInputType: 'password',
    isLoading: { provider: false, model: false, apiKey: false, initial: true },
    selectedTargetLanguage: 'disable',
    shortcuts: []
  };
}

// The key commands of the cloud providers with a plain key (Volcano Engine has credentials).
const KEY_COMMANDS: Record<string, { test: (key: string) => Promise<CommandResult<unknown>>; save: (key: string) => Promise<CommandResult<unknown>> }> = {
  groq: { test: (k) => CommandBindings.testApiKey(k), save: (k) => CommandBindings.saveApiKey(k) },
  qwen: { test: (k) => CommandBindings.testQwenApiKey(k), save: (k) => CommandBindings.saveQwenApiKey(k) },
  mistral: { test: (k) => CommandBindings.testMistralApiKey(k), save: (k) => CommandBindings.saveMistralApiKey(k) },
  assemblyai: { test: (k) => CommandBindings.testAssemblyaiApiKey(k), save: (k) => CommandBindings.saveAssemblyaiApiKey(k) },
  elevenlabs: { test: (k) => CommandBindings.testElevenlabsApiKey(k), save: (k) => CommandBindings.saveElevenlabsApiKey(k) },
  soniox: { test: (k) => CommandBindings.testSonioxApiKey(k), save: (k) => CommandBindings.saveSonioxApiKey(k) }
};

const KEY_READERS: Record<string, () => Promise<CommandResult<string>>> = {
  groq: () => CommandBindings.getApiKey<string>(),
  qwen: () => CommandBindings.getQwenApiKey<string>(),
  mistral: () => CommandBindings.getMistralApiKey<string>(),
  assemblyai: () => CommandBindings.getAssemblyaiApiKey<string>(),
  volcanoengine: () => CommandBindings.getVolcanoengineApiKey<string>(),
  elevenlabs: () => CommandBindings.getElevenlabsApiKey<string>(),
  soniox: () => CommandBindings.getSonioxApiKey<string>()
};

async function readOr<T>(read: () => Promise<CommandResult<T>>, fallback: T): Promise<T> {
  try {
    const value = unwrap(await read());
    return value === null || value === undefined ? fallback : value;
  } catch {
    return fallback;
  }
}

// Answers the command's data; an error envelope throws its error.
async function run<T>(call: Promise<CommandResult<T>>): Promise<T> {
  return unwrap(await call);
}

export function providerDisplayName(provider: string): string {
  const key = `general.providers.${provider}`;
  const name = translate(key);
  return name === key ? provider.toUpperCase() : name;
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function createConfigStore() {
  const store = writable<ConfigState>(defaultConfig());
  const inputLanguageOptions = writable<LanguageOption[]>([...FALLBACK_LANGUAGE_OPTIONS]);
  const statusTimers = new Map<string, ReturnType<typeof setTimeout>>();
  const keyTimers = new Map<string, ReturnType<typeof setTimeout>>();
  const state = () => get(store);
  const patch = (change: Partial<ConfigState> | ((s: ConfigState) => Partial<ConfigState>)) =>
    store.update((s) => ({ ...s, ...(typeof change === 'function' ? change(s) : change) }));
  const setLoading = (flag: keyof ConfigState['isLoading'], value: boolean) =>
    patch((s) => ({ isLoading: { ...s.isLoading, [flag]: value } }));

  function setStatus(provider: string, text: string, clearAfterMs?: number): void {
    patch((s) => ({ apiKeyStatuses: { ...s.apiKeyStatuses, [provider]: text } }));
    const previous = statusTimers.get(provider);
    if (previous) clearTimeout(previous);
    statusTimers.delete(provider);
    if (clearAfterMs !== undefined) {
      statusTimers.set(
        provider,
        setTimeout(() => {
          statusTimers.delete(provider);
          patch((s) => ({ apiKeyStatuses: { ...s.apiKeyStatuses, [provider]: '' } }));
        }, clearAfterMs)
      );
    }
  }

  async function loadOptions(provider: string): Promise<LanguageOption[]> {
    const options = await languageOptionsFor(provider);
    inputLanguageOptions.set(options);
    return options;
  }

  async function savedModel(provider: string): Promise<string | null> {
    try {
      const model = await run(CommandBindings.getProviderSavedModel<string | null>(provider));
      return model ? model : null;
    } catch {
      return null;
    }
  }

  async function loadConfiguration(): Promise<{ isNewUser: boolean; isChineseSystem: boolean }> {
    setLoading('initial', true);
    try {
      // The reads that need no provider go out together with the provider's, and the provider's
      // saved model and language options right after it: the page waits for one round of answers
      // instead of four in a row.
      const independent = Promise.all([
        readOr(() => CommandBindings.getInputLanguage<string>(), 'auto'),
        readOr(() => CommandBindings.getUiLanguage<string>(), 'en'),
        Promise.all(CLOUD_PROVIDERS.map((id) => readOr(KEY_READERS[id], ''))),
        readOr(() => CommandBindings.getTranslationTargetLanguage<string>(), 'disable')
      ]);
      let provider = await readOr(() => CommandBindings.getApiProvider<string>(), 'groq');
      languageOptionsFor(provider).catch(() => {});
      const [saved, [inputLanguage, uiLanguage, keys, target]] = await Promise.all([savedModel(provider), independent]);
      let loadedModel = saved ?? (firstModel(provider) || 'whisper-large-v3-turbo');
      const apiKeys: Record<string, string> = { ...perProvider(''), local: '' };
      CLOUD_PROVIDERS.forEach((id, i) => (apiKeys[id] = keys[i] ?? ''));

      let credentials = { appId: '', token: '' };
      if (apiKeys.volcanoengine) {
        try {
          const parsed = JSON.parse(apiKeys.volcanoengine) as { app_id?: unknown; token?: unknown };
          credentials = { appId: String(parsed.app_id ?? ''), token: String(parsed.token ?? '') };
        } catch {
          console.error('[Config] Failed to parse Volcengine credentials');
          setStatus('volcanoengine', '❌ ' + translate('apiKeyStatus.volcanoEngine.parseError'));
        }
      }

      const isNewUser = CLOUD_PROVIDERS.every((id) => !apiKeys[id]) && (!provider || provider === 'groq');
      const systemLanguage = (typeof navigator === 'undefined' ? '' : webviewLanguage()) || 'en';
      const isChineseSystem = systemLanguage.toLowerCase().includes('zh');
      let ui = uiLanguage || 'en';
      if (isNewUser && isChineseSystem) {
        provider = 'volcanoengine';
        ui = 'zh-Hans';
        // The model read above is the earlier provider's; Volcano Engine has its own.
        const [, , volcanoModel] = await Promise.all([
          CommandBindings.saveApiProvider(provider, null),
          CommandBindings.saveUiLanguage(ui),
          savedModel(provider)
        ]);
        loadedModel = volcanoModel ?? firstModel(provider);
        await changeLanguage(ui, false);
      }

      let model = provider === 'volcanoengine' ? mapSavedModel(provider, loadedModel) : loadedModel;
      model = validateModelForProvider(provider, model);
      await loadOptions(provider);

      patch((s) => ({
        selectedProvider: provider,
        selectedModel: model,
        selectedInputLanguage: inputLanguage,
        selectedUiLanguage: ui,
        apiKeys,
        volcanoEngineCredentials: credentials,
        volcanoEngineVariant: 'standard',
        selectedTargetLanguage: target,
        isLoading: { ...s.isLoading, initial: false }
      }));
      return { isNewUser, isChineseSystem };
    } catch (error) {
      console.error('Failed to load configuration:', error);
      setLoading('initial', false);
      return { isNewUser: false, isChineseSystem: false };
    }
  }

  async function setVolcanoEngineVariant(variant: string): Promise<void> {
    const previous = state().volcanoEngineVariant;
    patch({ volcanoEngineVariant: variant });
    try {
      await run(CommandBindings.saveVolcanoengineVariant(variant));
      analytics.trackTranslationEngine('variant_changed', 'volcanoengine', { oldVariant: previous, newVariant: variant });
    } catch (error) {
      console.error('Failed to save Volcano Engine variant:', error);
    }
  }

  async function setProvider(provider: string, model?: string): Promise<void> {
    const before = state();
    if (before.selectedProvider === provider && (model === undefined || model === before.selectedModel)) return;
    setLoading('provider', true);
    try {
      const saved = await savedModel(provider);
      const savedMapped = saved === null ? null : mapSavedModel(provider, saved);
      const chosen =
        model !== undefined ? mapChosenModel(provider, model) : savedMapped || firstModel(provider);
      const options = await loadOptions(provider);
      const language = keepLanguage(before.selectedInputLanguage, options);
      patch({ selectedProvider: provider, selectedModel: chosen, selectedInputLanguage: language });

      await run(CommandBindings.saveApiProvider(provider, null));
      if (chosen !== savedMapped) await run(CommandBindings.saveModel(mapChosenModel(provider, chosen)));
      if (provider === 'volcanoengine') await setVolcanoEngineVariant(VOLCANO_VARIANT);
      if (provider === 'local') await run(CommandBindings.prepareLocalModel(chosen));
      await run(CommandBindings.saveInputLanguage(language));
      analytics.trackProviderChanged(before.selectedProvider, provider, 'ui');
    } catch (error) {
      console.error('Failed to save provider:', error);
    } finally {
      setLoading('provider', false);
    }
  }

  async function updateProvider(provider: string, options: { skipLocalPrepare?: boolean } = {}): Promise<void> {
    const before = state();
    if (before.selectedProvider === provider) return;
    setLoading('provider', true);
    try {
      const [saved, backendLanguage] = await Promise.all([
        savedModel(provider),
        readOr(() => CommandBindings.getInputLanguage<string>(), before.selectedInputLanguage)
      ]);
      const mapped = saved === null ? null : mapSavedModel(provider, saved);
      const model = mapped !== null && hasModel(provider, mapped) ? mapped : firstModel(provider);
      const languages = await loadOptions(provider);
      const language = keepLanguage(backendLanguage, languages);
      patch({ selectedProvider: provider, selectedModel: model, selectedInputLanguage: language });
      if (provider === 'local' && model && !options.skipLocalPrepare) {
        await run(CommandBindings.prepareLocalModel(model));
      }
      if (provider === 'volcanoengine') await setVolcanoEngineVariant(VOLCANO_VARIANT);
      analytics.trackProviderChanged(before.selectedProvider, provider, 'tray');
    } catch (error) {
      console.error('Failed to sync provider from external change:', error);
    } finally {
      setLoading('provider', false);
    }
  }

  // A failed save must not look saved: the previous model comes back and the user is told.
  async function setModel(model: string): Promise<void> {
    const { selectedProvider: provider, selectedModel: previous } = state();
    const mapped = mapChosenModel(provider, model);
    if (mapped === previous) {
      if (provider === 'local') {
        try {
          await run(CommandBindings.prepareLocalModel(mapped));
        } catch (error) {
          console.error('Failed to prepare local model:', error);
        }
      }
      return;
    }
    patch({ selectedModel: mapped });
    setLoading('model', true);
    try {
      await run(CommandBindings.saveModel(mapped));
      if (provider === 'volcanoengine') await setVolcanoEngineVariant(VOLCANO_VARIANT);
      if (provider === 'local') await run(CommandBindings.prepareLocalModel(mapped));
    } catch (error) {
      console.error('Failed to save model:', error);
      patch({ selectedModel: previous });
      toasts.error(errorText(error));
    } finally {
      setLoading('model', false);
    }
  }

  function takeInputLanguage(code: string): void {
    patch({ selectedInputLanguage: code });
    dispatchPageEvent('input-language-changed', { language: code });
  }

  async function setInputLanguage(code: string): Promise<void> {
    const previous = state().selectedInputLanguage;
    patch({ selectedInputLanguage: code });
    try {
      await run(CommandBindings.saveInputLanguage(code));
      await run(CommandBindings.updateLastDetectedLanguage(code));
      takeInputLanguage(code);
    } catch (error) {
      console.error('Failed to save input language:', error);
      patch({ selectedInputLanguage: previous });
      toasts.error(errorText(error));
    }
  }

  async function setTargetLanguage(code: string): Promise<void> {
    const previous = state().selectedTargetLanguage;
    patch({ selectedTargetLanguage: code });
    try {
      await run(CommandBindings.saveTranslationTargetLanguage(code));
      analytics.trackTranslationTargetChanged(previous, code, 'ui');
    } catch (error) {
      console.error('Failed to save target language:', error);
      patch({ selectedTargetLanguage: previous });
    }
  }

  async function setUiLanguage(code: string): Promise<void> {
    const previous = state().selectedUiLanguage;
    patch({ selectedUiLanguage: code });
    try {
      await changeLanguage(code, true);
    } catch (error) {
      console.error('Failed to change language:', error);
      patch({ selectedUiLanguage: previous });
    }
  }

  function updateTargetLanguage(code: string): void {
    const previous = state().selectedTargetLanguage;
    patch({ selectedTargetLanguage: code });
    analytics.trackTranslationTargetChanged(previous, code, 'tray');
  }

  function updateUiLanguage(code: string): void {
    patch({ selectedUiLanguage: code });
  }

  async function testAndSaveApiKey(provider: string, key: string): Promise<boolean> {
    if (!key.trim()) return false;
    const name = providerDisplayName(provider);
    setLoading('apiKey', true);
    try {
      const commands = KEY_COMMANDS[provider];
      if (!commands) throw new Error('Unsupported provider: ' + provider);
      await run(commands.test(key));
      setStatus(provider, translate('apiKeyStatus.valid', { provider: name }));
      await run(commands.save(key));
      patch((s) => ({ apiKeys: { ...s.apiKeys, [provider]: key } }));
      setStatus(provider, translate('apiKeyStatus.saved', { provider: name }), 3000);
      dispatchPageEvent('api-key-validated', { provider, success: true });
      return true;
    } catch (error) {
      setStatus(provider, translate('apiKeyStatus.failed', { provider: name, error: errorText(error) }), 5000);
      return false;
    } finally {
      setLoading('apiKey', false);
    }
  }

  async function testAndSaveVolcanoEngineCredentials(appIdInput: string, tokenInput: string): Promise<boolean> {
    const appId = appIdInput.trim();
    const token = tokenInput.trim();
    const problem = !appId
      ? 'appIdRequired'
      : !token
        ? 'tokenRequired'
        : !/^\d+$/.test(appId)
          ? 'appIdNumeric'
          : token.length < 10
            ? 'tokenTooShort'
            : null;
    if (problem) {
      setStatus('volcanoengine', '❌ ' + translate(`apiKeyStatus.volcanoEngine.${problem}`));
      return false;
    }
    const key = JSON.stringify({ app_id: appId, token });
    setLoading('apiKey', true);
    try {
      setStatus('volcanoengine', translate('apiKeyStatus.volcanoEngine.checking'));
      await run(CommandBindings.testVolcanoengineApiKey(key));
      setStatus('volcanoengine', translate('apiKeyStatus.volcanoEngine.valid'));
      await run(CommandBindings.saveVolcanoengineApiKey(key));
      patch((s) => ({ apiKeys: { ...s.apiKeys, volcanoengine: key }, volcanoEngineCredentials: { appId, token } }));
      setStatus('volcanoengine', translate('apiKeyStatus.volcanoEngine.saved'), 10000);
      dispatchPageEvent('api-key-validated', { provider: 'volcanoengine', success: true });
      return true;
    } catch (error) {
      setStatus('volcanoengine', translate('apiKeyStatus.volcanoEngine.testFailed', { error: errorText(error) }), 10000);
      return false;
    } finally {
      setLoading('apiKey', false);
    }
  }

  // Typing in a key field: the test-and-save runs one second after the last keystroke.
  function debounce(provider: string, blank: boolean, action: () => void): void {
    const previous = keyTimers.get(provider);
    if (previous) clearTimeout(previous);
    keyTimers.delete(provider);
    if (blank) {
      setStatus(provider, '');
      return;
    }
    setStatus(provider, translate('apiKeyStatus.checking'));
    keyTimers.set(
      provider,
      setTimeout(() => {
        keyTimers.delete(provider);
        action();
      }, 1000)
    );
  }

  function typeApiKey(provider: string, key: string): void {
    debounce(provider, !key.trim(), () => void testAndSaveApiKey(provider, key));
  }

  function typeVolcanoEngineCredentials(appId: string, token: string): void {
    debounce('volcanoengine', !appId.trim() && !token.trim(), () => void testAndSaveVolcanoEngineCredentials(appId, token));
  }

  function toggleVolcanoEngineVisibility(): void {
    patch((s) => ({ volcanoEngineInputType: s.volcanoEngineInputType === 'password' ? 'text' : 'password' }));
  }

  function toggleApiKeyVisibility(provider: string): void {
    patch((s) => ({
      apiKeyInputTypes: { ...s.apiKeyInputTypes, [provider]: s.apiKeyInputTypes[provider] === 'text' ? 'password' : 'text' }
    }));
  }

  // Shortcuts: each command answers the whole list, which replaces the store's.
  async function replaceShortcuts(call: Promise<unknown>): Promise<void> {
    patch({ shortcuts: normaliseShortcuts(await call) });
  }

  async function loadShortcuts(): Promise<void> {
    try {
      await replaceShortcuts(run(CommandBindings.getShortcuts()));
    } catch (error) {
      console.error('Failed to load shortcuts:', error);
    }
  }

  async function addShortcut(keys: string, mode: ShortcutMode, action: string): Promise<string | null> {
    try {
      await replaceShortcuts(invoke('add_shortcut', { keys, mode: sentMode(mode), action }));
      return null;
    } catch (error) {
      return errorText(error);
    }
  }

  async function removeShortcut(id: string): Promise<void> {
    try {
      await replaceShortcuts(invoke('remove_shortcut', { id }));
    } catch (error) {
      console.error('Failed to remove shortcut:', error);
    }
  }

  async function updateShortcut(id: string, mode: ShortcutMode | undefined, action: string): Promise<void> {
    try {
      await replaceShortcuts(invoke('update_shortcut', { id, mode: mode === undefined ? undefined : sentMode(mode), action }));
    } catch (error) {
      console.error('Failed to update shortcut:', error);
    }
  }

  async function setShortcutKeys(id: string, keys: string): Promise<boolean> {
    try {
      await replaceShortcuts(invoke('update_shortcut_keys', { id, keys }));
      return true;
    } catch (error) {
      console.error('Failed to update shortcut keys:', error);
      return false;
    }
  }

  async function setShortcutStyleMode(id: string, styleMode: unknown): Promise<boolean> {
    try {
      await replaceShortcuts(run(CommandBindings.updateShortcutStyleMode(id, styleMode)));
      return true;
    } catch (error) {
      console.error('Failed to update shortcut style mode:', error);
      return false;
    }
  }

  const modelOptions = derived([store, locale], ([$state]) =>
    modelsFor($state.selectedProvider).map((entry) => ({ value: entry.value, label: modelLabel(entry, translate) }))
  );
  const currentApiKey = derived(store, ($s) => $s.apiKeys[$s.selectedProvider] ?? '');
  const currentApiKeyStatus = derived(store, ($s) => $s.apiKeyStatuses[$s.selectedProvider] ?? '');
  const currentApiKeyInputType = derived(store, ($s) => $s.apiKeyInputTypes[$s.selectedProvider] ?? 'password');
  const volcanoEngine = derived(store, ($s) => ({
    appId: $s.volcanoEngineCredentials.appId,
    token: $s.volcanoEngineCredentials.token,
    inputType: $s.volcanoEngineInputType,
    status: $s.apiKeyStatuses.volcanoengine ?? ''
  }));

  return {
    subscribe: store.subscribe,
    inputLanguageOptions: { subscribe: inputLanguageOptions.subscribe },
    modelOptions,
    currentApiKey,
    currentApiKeyStatus,
    currentApiKeyInputType,
    volcanoEngine,
    loadConfiguration,
    setProvider,
    setModel,
    setInputLanguage,
    setUiLanguage,
    setTargetLanguage,
    setVolcanoEngineVariant,
    updateProvider,
    updateInputLanguage: takeInputLanguage,
    updateTargetLanguage,
    updateUiLanguage,
    testAndSaveApiKey,
    testAndSaveVolcanoEngineCredentials,
    typeApiKey,
    typeVolcanoEngineCredentials,
    toggleVolcanoEngineVisibility,
    toggleApiKeyVisibility,
    validateModelForProvider,
    loadShortcuts,
    addShortcut,
    removeShortcut,
    updateShortcut,
    setShortcutKeys,
    setShortcutStyleMode,
    currentUiLanguage: currentLanguage
  };
}

export type ConfigStore = ReturnType<typeof createConfigStore>;

// The page's one configuration store.
export const configStore = createConfigStore();
