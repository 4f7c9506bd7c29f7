// The first-start overlay's steps: the permissions (macOS only), then the choice between local
// models and cloud providers, which the back end stores once.
import { get } from 'svelte/store';
import { CommandBindings } from '$bindings';
import { unwrap } from '$lib/bridge';
import { dispatchPageEvent } from '$lib/page_events';
import { configStore } from '$lib/stores/config_store';
import type { MainPageState } from '$lib/main/main_page_state.svelte';
import { errorText } from '$lib/main/text_autosave.svelte';

export type OnboardingChoice = 'local' | 'cloud';

export interface OnboardingStatus {
  completed?: boolean;
  choice?: OnboardingChoice | null;
  groq_has_api_key?: boolean;
  // The default local model's state; null when this build has no runtime for it.
  local_status?: unknown;
}

export class Onboarding {
  busy = $state<OnboardingChoice | null>(null);
  error = $state('');
  languageSaving = $state(false);
  // Known only once a status said so: until then the local card is offered as it is.
  localUnavailable = $state(false);

  constructor(private readonly page: MainPageState) {}

  get step() {
    return this.page.onboardingStep;
  }

  load = async (): Promise<void> => {
    this.page.onboardingResolved = false;
    try {
      this.apply(unwrap(await CommandBindings.getOnboardingStatus<OnboardingStatus>()));
    } catch (error) {
      console.error('Failed to load onboarding status:', error);
    }
    this.page.onboardingResolved = true;
    if (this.page.onboardingStep === 'hidden') await this.page.permissions.startCheck();
  };

  private apply(status: OnboardingStatus | null | undefined): void {
    const open = !status?.completed && !status?.choice;
    this.localUnavailable = status?.local_status === null;
    this.page.onboardingStep = open ? (this.page.isMac ? 'permissions' : 'choice') : 'hidden';
    if (this.page.onboardingResolved && this.page.onboardingStep === 'hidden') void this.page.permissions.startCheck();
  }

  next = (): void => {
    this.page.onboardingStep = 'choice';
  };

  choose = async (choice: OnboardingChoice): Promise<void> => {
    // Local models that this build cannot run are not a choice.
    if (this.busy || (choice === 'local' && this.localUnavailable)) return;
    this.busy = choice;
    this.error = '';
    try {
      this.apply(unwrap(await CommandBindings.completeOnboardingChoice<OnboardingStatus>(choice)));
      if (choice === 'local') {
        await configStore.updateProvider('local', { skipLocalPrepare: true });
        this.page.showModels('local');
        dispatchPageEvent('focus-local-models');
      } else {
        await configStore.updateProvider('groq');
        // The overlay's button goes with it: the key field, the next thing to fill, takes the focus.
        await this.page.navigate('open_api_settings');
      }
    } catch (error) {
      this.error = errorText(error);
      this.page.onboardingStep = 'choice';
    } finally {
      this.busy = null;
    }
  };

  chooseLanguage = async (code: string): Promise<void> => {
    this.error = '';
    if (!code || code === get(configStore).selectedUiLanguage || this.languageSaving) return;
    this.languageSaving = true;
    try {
      await configStore.setUiLanguage(code);
    } catch (error) {
      this.error = errorText(error);
    } finally {
      this.languageSaving = false;
    }
  };
}
