// The state of `ModelManagerView`: the filter, the one expanded card, the key panel and the
// test dialog, with the rules for clicking, selecting and expanding cards. Provider, model and
// keys stay in the configuration store; the local models' state is `LocalModels`.
import { get } from 'svelte/store';
import { CommandBindings } from '$bindings';
import { translate } from '$lib/i18n';
import { defaultConfig, type ConfigState, type ConfigStore } from '$lib/stores/config_store';
import { modelLabel, modelsFor } from '$lib/stores/model_catalogue';
import { toasts } from '$lib/stores/toasts';
import { filterModel, isFilter, type ModelFilter } from './filters';
import { LocalModels } from './local_models.svelte';
import { buildCards, cardMatchesFilter, GROUP_ID, isVariant, type ModelCardEntry } from './model_cards';

export const CUSTOM_MODEL = '__custom__';

export interface ModelOption {
  value: string;
  label: string;
}

export interface ManagerHooks {
  setError(message: string): void;
}

export class ModelManagerState {
  filter = $state<ModelFilter>('all');
  expandedId = $state<string | null>(null);
  groupChoice = $state<string | null>(null);
  keyText = $state('');
  keyInputType = $state<'password' | 'text'>('password');
  credentials = $state({ appId: '', token: '' });
  panelModel = $state('');
  customModelName = $state('');
  testOpen = $state(false);
  testModelLabel = $state('');
  deleteTarget = $state<string | null>(null);
  locale = $state('en');
  config = $state<ConfigState>(defaultConfig());
  // Known once the back end said so: this build has no runtime for local models, so none can be
  // downloaded or chosen.
  localUnavailable = $state(false);

  private readonly store: ConfigStore;
  private readonly hooks: ManagerHooks;
  private readonly stopConfig: () => void;
  readonly local = new LocalModels({
    onDownloadComplete: (model) => this.downloadCompleted(model),
    onDownloadFailed: (message) => this.hooks.setError(message)
  });

  constructor(store: ConfigStore, hooks: ManagerHooks) {
    this.store = store;
    this.hooks = hooks;
    this.config = get(store);
    this.stopConfig = store.subscribe((state) => (this.config = state));
  }

  dispose(): void {
    this.stopConfig();
  }

  // The options of a provider as the pickers show them, labelled in the current language.
  optionsOf(provider: string): ModelOption[] {
    void this.locale;
    return modelsFor(provider).map((entry) => ({ value: entry.value, label: modelLabel(entry, translate) }));
  }

  readonly localOptions = $derived(this.optionsOf('local'));

  readonly cards = $derived(
    buildCards({
      text: (key) => translate(key),
      locale: this.locale,
      localOptions: this.localOptions,
      localStatus: this.local.status,
      groupChoice: this.groupChoice,
      activeProvider: this.config.selectedProvider,
      activeModel: this.config.selectedModel
    })
  );

  readonly visibleCards = $derived(this.cards.filter((card) => cardMatchesFilter(card, this.filter)));

  applyFilterTarget(target: unknown): void {
    if (isFilter(target)) this.filter = target;
  }

  filterModelFor(provider: string): string | null {
    return filterModel(this.filter, provider, this.localOptions.map((option) => option.value));
  }

  isConfigured(card: ModelCardEntry): boolean {
    if (card.local) return this.local.isReady(card.value);
    if (card.provider === 'volcanoengine') {
      const { appId, token } = this.config.volcanoEngineCredentials;
      return Boolean(appId && token);
    }
    return Boolean(this.config.apiKeys[card.provider]);
  }

  isSelected(card: ModelCardEntry): boolean {
    const { selectedProvider, selectedModel } = this.config;
    if (card.id === GROUP_ID) return selectedProvider === 'local' && isVariant(selectedModel);
    if (card.local) return selectedProvider === 'local' && selectedModel === card.value && this.local.isReady(card.value);
    return selectedProvider === card.provider;
  }

  connectionState(card: ModelCardEntry): 'success' | 'error' | 'loading' | null {
    const status = this.config.apiKeyStatuses[card.provider] ?? '';
    if (status.includes('✅')) return 'success';
    if (status.includes('❌')) return 'error';
    if (status.includes('checking') || status.includes(translate('apiKeyStatus.checking'))) return 'loading';
    return null;
  }

  // A cloud card's options: the provider's, plus the active model when it is none of them.
  cloudOptions(provider: string): ModelOption[] {
    const options = this.optionsOf(provider);
    const { selectedProvider, selectedModel } = this.config;
    if (selectedProvider === provider && selectedModel && !options.some((option) => option.value === selectedModel)) {
      options.push({ value: selectedModel, label: selectedModel });
    }
    return options;
  }

  async rowClick(card: ModelCardEntry): Promise<void> {
    if (card.local && card.id !== GROUP_ID && !this.local.isReady(card.value)) return;
    if (this.expandedId === card.id) {
      this.expandedId = null;
      return;
    }
    if (this.isConfigured(card)) await this.select(card);
    else await this.expand(card);
  }

  async select(card: ModelCardEntry): Promise<void> {
    if (card.local) {
      if (!this.local.isReady(card.value)) return;
      if (this.config.selectedProvider !== 'local') await this.store.setProvider('local', card.value);
      else if (this.config.selectedModel !== card.value) await this.store.setModel(card.value);
      return;
    }
    await this.store.setProvider(card.provider, this.filterModelFor(card.provider) ?? undefined);
  }

  async chooseOption(card: ModelCardEntry, model: string): Promise<void> {
    if (!this.isConfigured(card) && this.expandedId !== card.id) await this.expand(card);
    if (this.config.selectedProvider === card.provider) await this.store.setModel(model);
    else await this.store.setProvider(card.provider, model);
  }

  async chooseVariant(variant: string): Promise<void> {
    this.groupChoice = variant;
    await this.local.refresh(variant);
    if (!this.local.isReady(variant)) return;
    if (this.config.selectedProvider !== 'local') await this.store.setProvider('local', variant);
    else if (this.config.selectedModel !== variant) await this.store.setModel(variant);
  }

  private async savedModel(provider: string): Promise<string> {
    try {
      const answer = await CommandBindings.getProviderSavedModel<string | null>(provider);
      if (answer.status === 'error') throw answer.error;
      return answer.data ?? '';
    } catch (error) {
      console.error('Failed to get saved model:', error);
      return '';
    }
  }

  // The key is in the panel as it opens: what the user types while the saved model is still being
  // read, or while the panel is asked to open again, is not overwritten.
  async expand(card: ModelCardEntry): Promise<void> {
    const opening = this.expandedId !== card.id;
    this.expandedId = card.id;
    if (card.local) return;
    if (opening) this.fillKeyFields(card.provider);
    const preselected = this.filterModelFor(card.provider) ?? (await this.savedModel(card.provider));
    if (this.expandedId !== card.id) return;
    this.choosePanelModel(card.provider, preselected);
  }

  // The key panel of a cloud provider, preselecting `model`.
  fillKeyPanel(provider: string, model: string): void {
    this.fillKeyFields(provider);
    this.choosePanelModel(provider, model);
  }

  private fillKeyFields(provider: string): void {
    if (provider === 'volcanoengine') this.credentials = { ...this.config.volcanoEngineCredentials };
    else {
      this.keyText = this.config.apiKeys[provider] ?? '';
      this.keyInputType = this.config.apiKeyInputTypes[provider] ?? 'password';
    }
  }

  // A model the panel does not offer becomes the custom name (Volcano Engine has none).
  private choosePanelModel(provider: string, model: string): void {
    const options = this.optionsOf(provider);
    const known = options.some((option) => option.value === model);
    this.customModelName = '';
    if (known) this.panelModel = model;
    else if (model && provider !== 'volcanoengine') {
      this.panelModel = CUSTOM_MODEL;
      this.customModelName = model;
    } else this.panelModel = options[0]?.value ?? '';
  }

  // The open key panel follows the active model of its provider.
  followActiveModel(): void {
    const { selectedProvider, selectedModel } = this.config;
    if (this.expandedId !== selectedProvider || selectedProvider === 'local') return;
    this.choosePanelModel(selectedProvider, selectedModel);
  }

  private async activate(provider: string, model: string): Promise<void> {
    if (this.config.selectedProvider === provider) await this.store.setModel(model);
    else await this.store.setProvider(provider, model);
  }

  // "Test and Save": answers whether the key was taken (the panel then closes).
  async saveKey(card: ModelCardEntry): Promise<boolean> {
    if (!(await this.store.testAndSaveApiKey(card.provider, this.keyText))) return false;
    const model = this.panelModel === CUSTOM_MODEL ? this.customModelName.trim() : this.panelModel;
    if (model) await this.activate(card.provider, model);
    this.expandedId = null;
    return true;
  }

  async saveVolcanoCredentials(): Promise<boolean> {
    const { appId, token } = this.credentials;
    if (!(await this.store.testAndSaveVolcanoEngineCredentials(appId, token))) return false;
    if (this.panelModel) await this.activate('volcanoengine', this.panelModel);
    this.expandedId = null;
    return true;
  }

  // "Test model": the model to try becomes active, then the test dialog opens.
  async testCard(card: ModelCardEntry): Promise<void> {
    const options = card.local ? this.localOptions : this.optionsOf(card.provider);
    let model: string | null;
    if (card.local) model = card.value;
    else if (this.config.selectedProvider === card.provider) model = this.config.selectedModel;
    else model = this.filterModelFor(card.provider) ?? options[0]?.value ?? null;
    if (!model) {
      await this.select(card);
      this.openTest(card.name);
      return;
    }
    if (card.local) await this.select(card);
    else await this.chooseOption(card, model);
    this.openTest(options.find((option) => option.value === model)?.label ?? model);
  }

  private openTest(label: string): void {
    this.testModelLabel = label;
    this.testOpen = true;
  }

  async download(model: string): Promise<void> {
    if (this.localUnavailable) return;
    if (isVariant(model)) this.groupChoice = model;
    this.expandedId = this.cardIdOf(model);
    await this.local.download(model);
  }

  private cardIdOf(model: string): string {
    return isVariant(model) ? GROUP_ID : model;
  }

  private downloadCompleted(model: string): void {
    const label = this.localOptions.find((option) => option.value === model)?.label ?? model;
    toasts.success(translate('modelManager.status.downloadComplete', { model: label }));
    if (this.expandedId === this.cardIdOf(model)) this.expandedId = null;
  }

  async confirmDelete(): Promise<void> {
    const model = this.deleteTarget;
    this.deleteTarget = null;
    if (!model) return;
    if (await this.local.remove(model)) {
      if (this.expandedId === model) this.expandedId = null;
    }
  }

  // At mount: the active local model first, then every local option; then the card of the active
  // choice opens when it still needs a step (a download, a key).
  async loadLocalStatuses(): Promise<void> {
    await this.readLocalRuntime();
    const { selectedProvider, selectedModel } = this.config;
    if (selectedProvider === 'local' && selectedModel) await this.local.refresh(selectedModel);
    await this.local.refreshAll(this.localOptions.map((option) => option.value));
    this.expandWhatNeedsAttention();
  }

  // The onboarding's answer names the default local model's state, null without a runtime.
  private async readLocalRuntime(): Promise<void> {
    try {
      const answer = await CommandBindings.getOnboardingStatus<{ local_status?: unknown } | null>();
      if (answer.status === 'error') throw answer.error;
      this.localUnavailable = answer.data?.local_status === null;
    } catch (error) {
      console.error('Failed to read whether local models can run:', error);
    }
  }

  private expandWhatNeedsAttention(): void {
    const { selectedProvider, selectedModel } = this.config;
    if (selectedProvider === 'local') {
      const status = this.local.status.get(selectedModel);
      if (status && !status.ready) this.expandedId = this.cardIdOf(selectedModel);
      return;
    }
    const card = this.cards.find((entry) => !entry.local && entry.provider === selectedProvider);
    if (card && !this.isConfigured(card)) void this.expand(card);
  }
}
