// The state and actions of `LlmProviderConfigDialog`: which provider, endpoint, key and model
// are being edited, the three-run connection test, the model fetch, the saved lists and the
// save chain. The component only draws this state and forwards the user's actions.
import { CommandBindings } from '$bindings';
import type { CommandResult } from '$lib/bridge';
import { translate } from '$lib/i18n';
import { PROVIDER_PRESETS, isPresetModel, keyOptional, presetFirstModel, presetFor } from './presets';
import {
  averageTestSpeed,
  cleanList,
  effortOfSwitch,
  formatSpeed,
  normaliseEffort,
  providerAverageSpeed,
  readThinkingAlias,
  snapshotSpeeds,
  speedKey,
  thinkingChanged,
  thinkingFromEffort,
  thinkingOffered,
  type ProviderSnapshot,
  type ReasoningLevel,
  type Thinking
} from './provider_settings';
import {
  errorText,
  failureMessage,
  foundModelsMessage,
  plainMessage,
  runDoneMessage,
  successMessage,
  testingMessage
} from './status_markup';

export const TEST_RUNS = 3;
export const TEST_PAUSE_MS = 5000;
export const CLOSE_AFTER_SAVE_MS = 500;

export interface PolishingStyle {
  ai_polishing?: Record<string, unknown>;
  [field: string]: unknown;
}

// What the dialog opens with: the style's own choice and the shared one.
export interface DialogChoice {
  provider?: string | null;
  model?: string | null;
  temperature?: number | null;
  useStyleModel: boolean;
  globalProvider?: string | null;
  globalModel?: string | null;
  globalTemperature?: number | null;
  style?: PolishingStyle | null;
}

export interface SavedChoice {
  provider: string;
  model: string;
  temperature: number;
  useStyleModel: boolean;
}

export interface MenuOption {
  value: string;
  label: string;
}

interface TestAnswer {
  success?: boolean;
  message?: string | null;
  error?: string | null;
  endpoint?: string | null;
  tokens_per_second?: number | null;
}

const text = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export class ProviderDialogState {
  provider = $state('groq');
  endpoint = $state('');
  apiKey = $state('');
  model = $state('');
  temperature = $state(0.7);
  storedEffort = $state<ReasoningLevel | null>(null);
  thinking = $state<Thinking>({ on: false, level: 'low' });
  savedModels = $state<string[]>([]);
  savedEndpoints = $state<string[]>([]);
  fetchedModels = $state<MenuOption[]>([]);
  speeds = $state<Record<string, number>>({});
  providerAverages = $state<Record<string, number>>({});
  testState = $state<'idle' | 'testing' | 'success' | 'error'>('idle');
  testMessage = $state('');
  saveState = $state<'idle' | 'saving' | 'saved' | 'error'>('idle');
  saveError = $state('');
  runSpeeds = $state<(number | null)[]>([]);
  loadingSnapshot = $state(false);
  fetching = $state(false);
  showOptionalKey = $state(false);

  private snapshotRequest = 0;
  private averagesRequest = 0;
  private loadedProvider: string | null = null;
  // The model the dialog opened with, as given: a thinking alias in it outlives the snapshot's
  // effort when the snapshot stores no model of its own.
  private openedModel: string | null = null;

  readonly thinkingAvailable = $derived(thinkingOffered(this.provider, this.model));
  readonly keyIsOptional = $derived(keyOptional(this.provider));
  readonly preset = $derived(presetFor(this.provider));

  // Preset models, then saved ones, then fetched ones, each with its measured speed.
  readonly modelMenu = $derived.by((): MenuOption[] => {
    const options: MenuOption[] = this.preset.models.map((entry) => ({ ...entry }));
    const seen = new Set(options.map((option) => option.value));
    for (const saved of this.savedModels) {
      if (!seen.has(saved)) options.push({ value: saved, label: saved });
      seen.add(saved);
    }
    for (const fetched of this.fetchedModels) {
      if (!seen.has(fetched.value)) options.push({ ...fetched });
      seen.add(fetched.value);
    }
    return options.map((option) => {
      const tps = this.speeds[speedKey(this.provider, option.value)];
      return tps ? { value: option.value, label: `${option.label} — ${formatSpeed(tps)}` } : option;
    });
  });

  readonly endpointMenu = $derived([this.preset.endpoint, ...this.savedEndpoints.filter((e) => e !== this.preset.endpoint)]);

  // Opening, or ticking "Use style-specific model": the choice to edit, then its provider.
  async open(choice: DialogChoice): Promise<void> {
    const fromStyle = choice.useStyleModel;
    this.provider = (fromStyle ? text(choice.provider) : '') || text(choice.globalProvider) || 'groq';
    this.openedModel = (fromStyle ? text(choice.model) : '') || text(choice.globalModel) || presetFirstModel(this.provider);
    this.setModel(this.openedModel);
    this.temperature = (fromStyle ? choice.temperature : null) ?? choice.globalTemperature ?? 0.7;
    this.savedModels = [];
    this.savedEndpoints = [];
    this.fetchedModels = [];
    this.testState = 'idle';
    this.testMessage = '';
    this.saveState = 'idle';
    this.saveError = '';
    this.runSpeeds = [];
    this.loadedProvider = null;
    await Promise.all([this.loadProviderAverages(), this.changeProvider(this.provider)]);
  }

  // The mean speed of every preset, for the provider menu.
  async loadProviderAverages(): Promise<void> {
    const request = ++this.averagesRequest;
    const answers = await Promise.all(
      PROVIDER_PRESETS.map(async (preset) => {
        try {
          const answer = await CommandBindings.getAiPolishingProviderSnapshot<ProviderSnapshot>(preset.id);
          return answer.status === 'ok' && answer.data ? ([preset.id, providerAverageSpeed(answer.data)] as const) : null;
        } catch {
          return null;
        }
      })
    );
    if (request !== this.averagesRequest) return;
    const averages: Record<string, number> = {};
    for (const entry of answers) if (entry && entry[1] !== null) averages[entry[0]] = entry[1];
    this.providerAverages = averages;
  }

  async changeProvider(provider: string): Promise<void> {
    const isChange = this.loadedProvider !== null && this.loadedProvider !== provider;
    const firstLoad = this.loadedProvider === null;
    this.provider = provider;
    this.loadedProvider = provider;
    this.savedModels = [];
    this.savedEndpoints = [];
    this.fetchedModels = [];
    this.speeds = {};
    this.endpoint = presetFor(provider).endpoint;
    if (isChange) {
      this.openedModel = null;
      this.setModel(presetFirstModel(provider));
      this.showOptionalKey = false;
    }
    await this.loadSnapshot(provider, firstLoad);
  }

  private async loadSnapshot(provider: string, firstLoad: boolean): Promise<void> {
    const request = ++this.snapshotRequest;
    this.loadingSnapshot = true;
    try {
      const answer = await CommandBindings.getAiPolishingProviderSnapshot<ProviderSnapshot>(provider);
      if (request !== this.snapshotRequest) return;
      if (answer.status === 'error' || !answer.data) {
        this.snapshotFailed(firstLoad);
        return;
      }
      this.applySnapshot(provider, answer.data);
    } catch (error) {
      if (request !== this.snapshotRequest) return;
      console.error('Failed to load provider settings:', error);
      this.snapshotFailed(firstLoad);
    } finally {
      if (request === this.snapshotRequest) this.loadingSnapshot = false;
    }
  }

  private snapshotFailed(firstLoad: boolean): void {
    if (firstLoad) this.endpoint = presetFor(this.provider).endpoint;
    this.applyEffort(null);
  }

  private applySnapshot(provider: string, snapshot: ProviderSnapshot): void {
    const presetEndpoint = presetFor(provider).endpoint;
    const endpoints = cleanList(snapshot.custom_endpoints);
    const stored = text(snapshot.endpoint);
    this.endpoint = stored || presetEndpoint;
    if (stored && stored !== presetEndpoint && !endpoints.includes(stored)) endpoints.push(stored);
    this.savedEndpoints = endpoints;
    this.savedModels = cleanList(snapshot.custom_models);
    this.apiKey = typeof snapshot.api_key === 'string' ? snapshot.api_key : '';
    this.applyEffort(snapshot.reasoning_effort);
    const model = text(snapshot.model) || this.openedModel;
    if (model) this.setModel(model);
    this.openedModel = null;
    const speeds: Record<string, number> = {};
    for (const [model, tps] of Object.entries(snapshotSpeeds(snapshot))) speeds[speedKey(provider, model)] = tps;
    this.speeds = speeds;
  }

  applyEffort(effort: unknown): void {
    this.storedEffort = normaliseEffort(effort);
    this.thinking = thinkingFromEffort(this.storedEffort);
  }

  // A model chosen or typed; a thinking alias becomes the plain model with thinking on.
  setModel(model: string): void {
    const read = readThinkingAlias(model);
    this.model = read.model;
    if (read.thinking) this.setThinking(true);
  }

  setThinking(on: boolean): void {
    this.thinking = { on, level: on && this.thinking.level === 'none' ? 'low' : this.thinking.level };
  }

  setThinkingLevel(level: ReasoningLevel): void {
    this.thinking = { ...this.thinking, level };
  }

  private get thinkingNeedsSync(): boolean {
    return this.thinkingAvailable && thinkingChanged(this.storedEffort, this.thinking);
  }

  private keyMissing(): boolean {
    return !this.keyIsOptional && !this.apiKey.trim();
  }

  private fail(message: string): void {
    this.testState = 'error';
    this.testMessage = message;
  }

  async test(): Promise<void> {
    if (this.testState === 'testing' || this.loadingSnapshot) return;
    if (this.keyMissing()) {
      this.fail(plainMessage(translate('styles.providerConfig.apiKeyRequired')));
      return;
    }
    this.testState = 'testing';
    this.runSpeeds = [];
    const provider = this.provider;
    try {
      if (this.thinkingNeedsSync) {
        const effort = effortOfSwitch(this.thinking);
        const synced = await CommandBindings.saveAiPolishingProviderSettings(provider, this.endpoint, this.model, this.apiKey, effort);
        if (synced.status === 'error') {
          this.fail(plainMessage(errorText(synced.error, translate('styles.providerConfig.syncThinkingFailed'))));
          return;
        }
        this.storedEffort = effort;
      }
      const measured: number[] = [];
      for (let run = 1; run <= TEST_RUNS; run++) {
        this.testMessage = testingMessage(run, TEST_RUNS, this.runSpeeds);
        const answer: CommandResult<TestAnswer | null> = await CommandBindings.testAiPolishingApi<TestAnswer | null>(
          this.model,
          this.apiKey,
          provider,
          this.endpoint
        );
        if (answer.status === 'error' || !answer.data?.success) {
          const error = answer.status === 'error' ? answer.error : (answer.data?.message ?? answer.data?.error);
          this.fail(failureMessage(errorText(error)));
          return;
        }
        const endpoint = text(answer.data.endpoint);
        if (run === 1 && endpoint && endpoint !== this.endpoint) this.endpoint = endpoint;
        const tps = answer.data.tokens_per_second;
        const speed = typeof tps === 'number' && tps > 0 ? tps : null;
        if (speed !== null) measured.push(speed);
        this.runSpeeds = [...this.runSpeeds, speed];
        this.testMessage = runDoneMessage(run, TEST_RUNS, this.runSpeeds);
        if (run < TEST_RUNS) await sleep(TEST_PAUSE_MS);
      }
      await this.finishTest(provider, measured);
    } catch (error) {
      this.fail(failureMessage(errorText(error)));
    }
  }

  private async finishTest(provider: string, measured: number[]): Promise<void> {
    const average = averageTestSpeed(measured);
    const model = this.model.trim();
    if (average !== null) {
      this.speeds = { ...this.speeds, [speedKey(provider, model)]: average };
      try {
        const saved = await CommandBindings.saveAiPolishingTestTps(provider, model, average);
        if (saved.status === 'error') console.error('Failed to save test speed:', saved.error);
      } catch (error) {
        console.error('Failed to save test speed:', error);
      }
    }
    this.testState = 'success';
    this.testMessage = successMessage(average);
    if (model && !isPresetModel(provider, model) && !this.savedModels.includes(model)) {
      await this.updateList(() => CommandBindings.addAiPolishingCustomModel<string[]>(provider, model), 'models');
    }
    const endpoint = this.endpoint.trim();
    if (endpoint && endpoint !== presetFor(provider).endpoint && !this.savedEndpoints.includes(endpoint)) {
      await this.updateList(() => CommandBindings.addAiPolishingCustomEndpoint<string[]>(provider, endpoint), 'endpoints');
    }
    await this.loadProviderAverages();
  }

  // Adds or deletes a saved entry; the command answers the provider's new list.
  private async updateList(call: () => Promise<CommandResult<string[]>>, list: 'models' | 'endpoints'): Promise<boolean> {
    try {
      const answer = await call();
      if (answer.status === 'error') {
        console.error(`Failed to update saved ${list}:`, answer.error);
        return false;
      }
      if (list === 'models') this.savedModels = cleanList(answer.data);
      else this.savedEndpoints = cleanList(answer.data);
      return true;
    } catch (error) {
      console.error(`Failed to update saved ${list}:`, error);
      return false;
    }
  }

  async deleteSavedModel(model: string): Promise<void> {
    const provider = this.provider;
    if (!(await this.updateList(() => CommandBindings.deleteAiPolishingCustomModel<string[]>(provider, model), 'models'))) return;
    const { [speedKey(provider, model)]: _dropped, ...kept } = this.speeds;
    this.speeds = kept;
    if (this.model === model) this.setModel(presetFirstModel(provider) || this.savedModels[0] || '');
  }

  async deleteSavedEndpoint(endpoint: string): Promise<void> {
    const provider = this.provider;
    if (!(await this.updateList(() => CommandBindings.deleteAiPolishingCustomEndpoint<string[]>(provider, endpoint), 'endpoints'))) return;
    if (this.endpoint === endpoint) this.endpoint = presetFor(provider).endpoint || this.savedEndpoints[0] || '';
  }

  async fetchModels(): Promise<void> {
    if (this.fetching || this.loadingSnapshot) return;
    if (this.keyMissing()) {
      this.fail(plainMessage(translate('styles.providerConfig.fetchKeyRequired')));
      return;
    }
    this.fetching = true;
    this.testState = 'idle';
    this.testMessage = plainMessage(translate('styles.providerConfig.fetchingModels'));
    try {
      const answer = await CommandBindings.fetchLlmProviderModels<{ models?: { id?: unknown; name?: unknown }[] }>(
        this.provider,
        this.endpoint,
        this.apiKey
      );
      if (answer.status === 'error') {
        this.fail(failureMessage(errorText(answer.error)));
        return;
      }
      const models = (answer.data?.models ?? [])
        .filter((entry) => typeof entry.id === 'string' && entry.id)
        .map((entry) => ({ value: entry.id as string, label: text(entry.name) || (entry.id as string) }))
        .sort((a, b) => a.label.localeCompare(b.label));
      this.fetchedModels = models;
      this.testState = 'success';
      this.testMessage = foundModelsMessage(models.length);
    } catch (error) {
      this.fail(failureMessage(errorText(error)));
    } finally {
      this.fetching = false;
    }
  }

  // The save chain; answers the saved choice, or null when a step refused (shown in saveError).
  async save(choice: DialogChoice): Promise<SavedChoice | null> {
    if (this.saveState === 'saving' || this.loadingSnapshot) return null;
    if (this.keyMissing()) return this.saveFailed(translate('styles.providerConfig.apiKeyRequired'));
    this.saveState = 'saving';
    this.saveError = '';
    const provider = this.provider;
    const model = this.model.trim();
    try {
      const effort = this.thinkingNeedsSync ? effortOfSwitch(this.thinking) : this.storedEffort;
      const steps: (() => Promise<CommandResult<unknown>>)[] = [
        () => CommandBindings.saveAiPolishingProviderSettings(provider, this.endpoint, model, this.apiKey, effort)
      ];
      if (!choice.useStyleModel) {
        steps.push(() => CommandBindings.saveAiPolishingProvider(provider));
        if (model) steps.push(() => CommandBindings.saveAiPolishingModel(model));
        steps.push(() => CommandBindings.saveAiPolishingTemperature(this.temperature));
      }
      for (const step of steps) {
        const answer = await step();
        if (answer.status === 'error') return this.saveFailed(errorText(answer.error));
      }
      this.storedEffort = effort;
      if (choice.style) await this.saveStyle(choice.style, provider, model, choice.useStyleModel);
      this.saveState = 'saved';
      return { provider, model, temperature: this.temperature, useStyleModel: choice.useStyleModel };
    } catch (error) {
      return this.saveFailed(errorText(error));
    }
  }

  private saveFailed(message: string): null {
    this.saveState = 'error';
    this.saveError = message;
    return null;
  }

  private async saveStyle(style: PolishingStyle, provider: string, model: string, useStyleModel: boolean): Promise<void> {
    const updated = {
      ...style,
      ai_polishing: { ...style.ai_polishing, provider, model, temperature: this.temperature, use_style_model: useStyleModel }
    };
    try {
      const answer = await CommandBindings.saveStyle(updated);
      if (answer.status === 'error') console.error('Failed to save style model:', answer.error);
    } catch (error) {
      console.error('Failed to save style model:', error);
    }
  }
}
