// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ScriptedTransport, settle } from '$lib/testing/scripted_transport';
import { get } from 'svelte/store';
import { configStore } from '$lib/stores/config_store';
import { MainPageState } from '$lib/main/main_page_state.svelte';
import { Onboarding } from './onboarding.svelte';

let bridge: ScriptedTransport;
let page: MainPageState;
let onboarding: Onboarding;

beforeEach(() => {
  bridge = new ScriptedTransport().install();
  bridge
    .answer('get_provider_saved_model', null)
    .answer('get_input_language', 'auto')
    .answer('get_supported_languages', [['auto', 'Auto']])
    .answer('ga4_track_provider_changed', null)
    .answer('ga4_track_translation_engine', null);
  page = new MainPageState();
  page.platform = 'linux';
  onboarding = new Onboarding(page);
});

describe('the onboarding status', () => {
  it.each([
    [{ completed: false, choice: null }, 'linux', 'choice'],
    [{ completed: false, choice: null }, 'macos', 'permissions'],
    [{ completed: false, choice: 'local' }, 'linux', 'hidden'],
    [{ completed: true, choice: null }, 'linux', 'hidden']
  ] as const)('%j on %s gives the step %s', async (status, platform, step) => {
    page.platform = platform;
    bridge.answer('get_onboarding_status', status).answer('check_permission_status', 'granted').answer('check_accessibility_permission_status', true);
    await onboarding.load();
    expect(page.onboardingStep).toBe(step);
    expect(page.onboardingResolved).toBe(true);
  });

  it('a failed load leaves the overlay hidden but resolved', async () => {
    bridge.fail('get_onboarding_status', 'offline');
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    await onboarding.load();
    logged.mockRestore();
    expect([page.onboardingStep, page.onboardingResolved]).toEqual(['hidden', true]);
  });
});

describe('the choice', () => {
  it('stores "local" once for two quick presses and shows the local models', async () => {
    const events: string[] = [];
    window.addEventListener('focus-local-models', () => events.push('focus-local-models'));
    bridge.answer('complete_onboarding_choice', { completed: true, choice: 'local' });
    page.onboardingStep = 'choice';
    const first = onboarding.choose('local');
    void onboarding.choose('local');
    void onboarding.choose('cloud');
    await first;
    expect(bridge.callsOf('complete_onboarding_choice')).toEqual([{ choice: 'local' }]);
    expect(bridge.callsOf('prepare_local_model')).toEqual([]);
    expect([page.onboardingStep, page.activeView, page.modelsFilter]).toEqual(['hidden', 'models', 'local']);
    expect(events).toEqual(['focus-local-models']);
    expect(onboarding.busy).toBeNull();
  });

  it('refuses the local models while this build cannot run them, and offers the cloud still', async () => {
    bridge
      .answer('get_onboarding_status', { completed: false, choice: null, local_status: null })
      .answer('complete_onboarding_choice', { completed: true, choice: 'cloud' });
    await onboarding.load();
    expect(onboarding.localUnavailable).toBe(true);
    await onboarding.choose('local');
    expect(bridge.callsOf('complete_onboarding_choice')).toEqual([]);
    expect(page.onboardingStep).toBe('choice');
    await onboarding.choose('cloud');
    expect(bridge.callsOf('complete_onboarding_choice')).toEqual([{ choice: 'cloud' }]);
  });

  it('cloud switches to the default provider and filters the models to the API ones', async () => {
    bridge.answer('complete_onboarding_choice', { completed: true, choice: 'cloud' });
    page.onboardingStep = 'choice';
    await onboarding.choose('cloud');
    expect([page.activeView, page.modelsFilter]).toEqual(['models', 'api']);
  });

  it('a failure shows its text and stays on the choice', async () => {
    bridge.fail('complete_onboarding_choice', 'disk full');
    page.onboardingStep = 'choice';
    await onboarding.choose('local');
    expect([onboarding.error, page.onboardingStep, onboarding.busy]).toEqual(['disk full', 'choice', null]);
  });
});

describe('the privacy settings', () => {
  it('are not surfaced on macOS while the overlay shows, and are once the choice is stored', async () => {
    page.platform = 'macos';
    bridge
      .answer('get_onboarding_status', { completed: false, choice: null })
      .answer('check_permission_status', 'denied')
      .answer('check_accessibility_permission_status', false)
      .answer('show_settings_window_for_permissions', null)
      .answer('complete_onboarding_choice', { completed: true, choice: 'cloud' });
    await onboarding.load();
    await page.permissions.startCheck();
    expect(page.settingsOpen).toBe(false);
    onboarding.next();
    await onboarding.choose('cloud');
    await settle();
    expect([page.settingsOpen, page.settingsTab]).toEqual([true, 'privacy']);
  });
});

describe('the language selector', () => {
  it('ignores a choice while another is applied, and the current language', async () => {
    let finish!: () => void;
    const apply = vi
      .spyOn(configStore, 'setUiLanguage')
      .mockImplementation(() => new Promise<void>((resolve) => (finish = resolve)));
    await onboarding.chooseLanguage(get(configStore).selectedUiLanguage);
    expect(apply).not.toHaveBeenCalled();
    const first = onboarding.chooseLanguage('de');
    expect(onboarding.languageSaving).toBe(true);
    await onboarding.chooseLanguage('fr');
    finish();
    await first;
    expect(apply.mock.calls).toEqual([['de']]);
    expect(onboarding.languageSaving).toBe(false);
    apply.mockRestore();
  });
});
