// The state the main window's views share and the page's wiring to the back end: events,
// permissions, autosaves, pending achievements and the start-up sequence.
import { tick } from 'svelte';
import { get } from 'svelte/store';
import { CommandBindings } from '$bindings';
import { emit, PageListeners, unwrap } from '$lib/bridge';
import { trackSettingsOpened } from '$lib/analytics';
import { translate } from '$lib/i18n';
import { trackConfigurationChanges } from '$lib/main_page_tracking';
import { dispatchPageEvent } from '$lib/page_events';
import { detectPlatform, type Platform } from '$lib/platform';
import { UPDATE_DIALOG_EVENT, updateDialogState, type UpdateDialogState } from '$lib/settings/update_dialog';
import { runManualUpdateCheck } from '$lib/settings/update_flow';
import { UpdateScheduler } from '$lib/settings/update_scheduler';
import { configStore } from '$lib/stores/config_store';
import { toasts } from '$lib/stores/toasts';
import { startFileTranscriptionQueue } from '$lib/transcribe_file/file_queue';
import { DEFAULT_DISPLAY_SHORTCUT, displayShortcut } from './display_shortcut';
import { HistoryPaging, type HistoryRecord, type HistoryUpdate } from './history_paging.svelte';
import { loadModelManagerView, loadSettingsDialog } from './lazy_views';
import { PendingAchievements } from './pending_achievements.svelte';
import { Permissions } from './permissions.svelte';
import { RecordingState } from './recording.svelte';
import { errorText } from './text_autosave.svelte';
import { VocabularyState } from './vocabulary_autosave.svelte';
import type { ModelsFilter, SettingsTab, ViewId } from './views';

export type OnboardingStep = 'hidden' | 'permissions' | 'choice';

export interface PermissionDialog {
  show: boolean;
  title: string;
  message: string;
  type: string;
}

export interface DeviceHint {
  message: string;
  device: string;
}

// Sent once the page's first render and the back-end answers it waited for are in.
export const PAGE_SETTLED_EVENT = 'page-settled';
// The toast after a silent recording that the microphone permission explains.
export const silentPermissionToast = (): string => translate('audioDevices.permissionMissing');
const SILENT_PERMISSIONS = ['denied', 'not_determined', 'no_device'];
const FOCUS_DELAY_MS = 100;
const ERROR_TEXT_MS = 3000;

function timeOf(record: HistoryRecord | null): number {
  const time = record && typeof record.timestamp === 'string' ? Date.parse(record.timestamp) : NaN;
  return Number.isFinite(time) ? time : 0;
}

export class MainPageState {
  platform = $state<Platform>('macos');
  appVersion = $state('');
  activeView = $state<ViewId>('home');
  settingsOpen = $state(false);
  settingsTab = $state<SettingsTab>('general');
  modelsFilter = $state<ModelsFilter | null>(null);
  lastSuccessfulRecord = $state<HistoryRecord | null>(null);
  displayShortcut = $state(DEFAULT_DISPLAY_SHORTCUT);
  permissionDialog = $state<PermissionDialog>({ show: false, title: '', message: '', type: '' });
  deviceHint = $state<DeviceHint | null>(null);
  updateDialog = $state<UpdateDialogState>(updateDialogState());
  onboardingResolved = $state(false);
  onboardingStep = $state<OnboardingStep>('hidden');

  readonly recording = new RecordingState();
  readonly history = new HistoryPaging();
  readonly vocabulary = new VocabularyState();
  readonly achievements = new PendingAchievements();
  readonly permissions = new Permissions({
    platform: () => this.platform,
    mayShowPrivacy: () => this.mayShowPrivacy,
    openPrivacySettings: () => this.openSettings('privacy'),
    setStatus: (text) => (this.recording.status = text),
    setError: (text) => (this.recording.error = text)
  });

  private readonly listeners = new PageListeners();
  private readonly cleanups: (() => void)[] = [];
  private errorTimer: ReturnType<typeof setTimeout> | null = null;
  private gone = false;

  get onboardingActive(): boolean {
    return this.onboardingStep !== 'hidden';
  }

  get mayShowPrivacy(): boolean {
    return this.onboardingResolved && this.onboardingStep === 'hidden';
  }

  get isMac(): boolean {
    return this.platform === 'macos';
  }

  openSettings(tab: SettingsTab): void {
    this.settingsTab = tab;
    this.settingsOpen = true;
  }

  showModels(filter: ModelsFilter): void {
    this.modelsFilter = filter;
    this.activeView = 'models';
  }

  // An error text that goes away by itself.
  flashError(text: string): void {
    this.recording.error = text;
    if (this.errorTimer) clearTimeout(this.errorTimer);
    this.errorTimer = setTimeout(() => {
      this.errorTimer = null;
      if (this.recording.error === text) this.recording.error = '';
    }, ERROR_TEXT_MS);
  }

  copy = async (text: string): Promise<void> => {
    try {
      await navigator.clipboard.writeText(text);
      toasts.success(translate('history.actions.copied'));
    } catch (error) {
      this.flashError(`Failed to copy text: ${errorText(error)}`);
    }
  };

  clearHistory = async (): Promise<void> => {
    try {
      await this.history.clearAll();
    } catch (error) {
      this.flashError(`Failed to clear history: ${errorText(error)}`);
    }
  };

  async loadLastSuccessfulRecord(): Promise<void> {
    try {
      const record = unwrap(await CommandBindings.getLastSuccessfulRecord<HistoryRecord | null>());
      this.lastSuccessfulRecord = record ?? null;
      if (record && typeof record.text === 'string' && record.text) this.recording.lastTranscription = record.text;
    } catch (error) {
      console.debug('Failed to load the last successful record:', error);
    }
  }

  // --- back-end events -------------------------------------------------------------------

  recordingSilent(payload: { permission?: unknown; device?: unknown }): void {
    const permission = typeof payload?.permission === 'string' ? payload.permission : '';
    if (SILENT_PERMISSIONS.includes(permission)) {
      this.deviceHint = null;
      toasts.error(silentPermissionToast(), 5000);
      if (this.isMac && this.mayShowPrivacy) this.openSettings('privacy');
      return;
    }
    const device =
      (typeof payload?.device === 'string' && payload.device) || translate('audioDevices.systemDefault');
    this.deviceHint = { device, message: translate('audioDevices.silentHint', { device }) };
  }

  adjustDevice = async (): Promise<void> => {
    this.deviceHint = null;
    this.openSettings('general');
    await loadSettingsDialog();
    await tick();
    dispatchPageEvent('open-device-settings');
  };

  dismissDeviceHint = (): void => {
    this.deviceHint = null;
  };

  showPermissionDialog(payload: { title?: unknown; message?: unknown; type?: unknown }): void {
    const text = (value: unknown) => (typeof value === 'string' && value ? value : '');
    this.permissionDialog = {
      show: true,
      title: text(payload?.title) || translate('permissions.requestTitle'),
      message: text(payload?.message) || translate('permissions.requestMessage'),
      type: text(payload?.type) || 'permission_request'
    };
  }

  confirmPermissionDialog = async (): Promise<void> => {
    try {
      if (this.permissionDialog.type === 'accessibility_permission_request') {
        unwrap(await CommandBindings.requestAccessibilityPermission());
      } else if (this.permissionDialog.type === 'permission_request') {
        unwrap(await CommandBindings.openSystemPreferences());
      }
    } catch (error) {
      console.error('Permission dialog action failed:', error);
    }
    this.closePermissionDialog();
  };

  closePermissionDialog = (): void => {
    this.permissionDialog = { show: false, title: '', message: '', type: '' };
  };

  async navigate(target: unknown): Promise<void> {
    if (target === 'open_api_settings') {
      // The key is entered on the models page, in the card of the dictating provider.
      this.showModels('api');
      await loadModelManagerView();
      await this.afterRender('focus-api-key');
    } else if (target === 'open_model_settings') {
      this.showModels('local');
      await loadModelManagerView();
      await this.afterRender('focus-local-models');
    } else {
      console.warn('Unknown navigation target:', target);
    }
  }

  private async afterRender(event: string): Promise<void> {
    await tick();
    setTimeout(() => {
      if (!this.gone) dispatchPageEvent(event);
    }, FOCUS_DELAY_MS);
  }

  transcriptionComplete(payload: { success?: unknown; text?: unknown }): void {
    if (!this.recording.transcriptionComplete(payload)) return;
    void this.loadLastSuccessfulRecord();
    this.history.transcriptionCompleted(this.activeView === 'home');
  }

  historyRecordUpdated(record: HistoryUpdate): void {
    if (!record || typeof record !== 'object') return;
    this.history.recordUpdated(record);
    const whole = record as HistoryRecord;
    if (timeOf(whole) >= timeOf(this.lastSuccessfulRecord)) {
      this.lastSuccessfulRecord = whole;
      if (typeof record.text === 'string' && record.text) this.recording.lastTranscription = record.text;
    }
  }

  switchToPermissionsTab(payload: { transcriptionText?: unknown }): void {
    if (this.mayShowPrivacy) this.openSettings('privacy');
    if (typeof payload?.transcriptionText === 'string' && payload.transcriptionText) {
      this.recording.lastTranscription = payload.transcriptionText;
    }
  }

  // --- start-up ----------------------------------------------------------------------------

  private async subscribe(): Promise<void> {
    const on = <T>(event: string, handler: (payload: T) => void) =>
      this.listeners.add<T>(event, (message) => handler(message.payload));
    await on('navigate-to-settings', (target: unknown) => void this.navigate(target));
    await Promise.all([
      on('permission-status-update', (payload: { microphone?: unknown; accessibility?: unknown }) =>
        this.permissions.update(payload ?? {})
      ),
      on('save-pending-text', (payload: { pendingText?: unknown }) => {
        if (typeof payload?.pendingText === 'string' && payload.pendingText) this.recording.lastTranscription = payload.pendingText;
      }),
      on('permission-dialog', (payload: Record<string, unknown>) => this.showPermissionDialog(payload ?? {})),
      on('recording_complete', (payload: { has_audio?: unknown }) => this.recording.recordingComplete(payload ?? {})),
      on('recording-stopped', (payload: { phase?: unknown }) => this.recording.recordingStopped(payload ?? {})),
      on('recording_silent', (payload: { permission?: unknown; device?: unknown }) => this.recordingSilent(payload ?? {})),
      on('transcription_complete', (payload: { success?: unknown; text?: unknown }) => this.transcriptionComplete(payload ?? {})),
      on('history_record_updated', (record: HistoryUpdate) => this.historyRecordUpdated(record)),
      on('vocabulary-updated', (text: unknown) => this.vocabulary.learned(text)),
      on('switch-to-permissions-tab', (payload: { transcriptionText?: unknown }) => this.switchToPermissionsTab(payload ?? {})),
      on('trigger-update-check', () =>
        runManualUpdateCheck('tray').catch((error: unknown) => console.info('[UPDATE] Tray update check ended:', error))
      ),
      on('open-shortcuts', () => this.openSettings('general')),
      on('show-settings-from-second-instance', () => console.log('Settings shown for a second start of Murmurpad'))
    ]);
  }

  private onFocus = (): void => void this.achievements.check('window_focus');
  private onUpdateDialog = (event: Event): void => {
    this.updateDialog = (event as CustomEvent<UpdateDialogState>).detail;
  };
  private onUnload = (): void => this.vocabulary.flush();
  private loadOnboarding: () => Promise<void> = async () => {};

  private onApiKeyValidated = (event: Event): void => {
    const detail = (event as CustomEvent<{ provider?: unknown; success?: unknown }>).detail;
    void (async () => {
      if (detail?.provider === 'groq' && detail.success === true) await this.loadOnboarding();
      await this.permissions.recheck();
    })();
  };

  private followShortcuts(): void {
    let previous: unknown = undefined;
    this.cleanups.push(
      configStore.subscribe((state) => {
        if (state.shortcuts === previous) return;
        previous = state.shortcuts;
        const keys = displayShortcut(state.shortcuts);
        if (keys) this.displayShortcut = keys;
      })
    );
  }

  private async loadLegacyShortcut(): Promise<void> {
    try {
      const keys = unwrap(await CommandBindings.getShortcut<string | null>());
      if (typeof keys === 'string' && keys.trim() && get(configStore).shortcuts.length === 0) this.displayShortcut = keys.trim();
    } catch {
      // The shortcut list gives the display shortcut as well.
    }
  }

  private async readVersion(): Promise<void> {
    try {
      this.appVersion = String(unwrap(await CommandBindings.getAppVersion<string>()));
    } catch (error) {
      console.error('Failed to get app version via command:', error);
      this.appVersion = '1.0.0';
    }
  }

  private async readPlatform(): Promise<void> {
    try {
      this.platform = await detectPlatform();
    } catch (error) {
      console.error('Failed to get platform:', error);
    }
  }

  // Runs the start-up sequence; the onboarding hook loads its status once the configuration is
  // known (and again after a key for the default provider was validated).
  async mount(loadOnboarding: () => Promise<void>): Promise<void> {
    this.loadOnboarding = loadOnboarding;
    startFileTranscriptionQueue();
    window.addEventListener('focus', this.onFocus);
    // Registered first, so that a reload right after typing never loses the text.
    window.addEventListener('beforeunload', this.onUnload);
    window.addEventListener(UPDATE_DIALOG_EVENT, this.onUpdateDialog);
    void this.achievements.check('initial_mount');
    await this.listeners.add('achievements-unlocked', () => void this.achievements.check('achievements_event'));
    await this.subscribe();
    if (this.gone) return;
    this.followShortcuts();
    this.cleanups.push(trackConfigurationChanges());
    // The platform decides whether the permissions are asked for at all, so it is known first.
    await this.readPlatform();
    const firstAnswers: Promise<unknown>[] = [
      this.vocabulary.load(),
      this.loadLegacyShortcut(),
      this.permissions.startCheck(),
      this.loadLastSuccessfulRecord(),
      this.history.loadSettings(),
      this.readVersion()
    ];
    // A hidden page draws no frames, so the home view's list waits until the window shows.
    if (this.activeView === 'home' && document.visibilityState === 'visible') firstAnswers.push(this.history.firstRefresh);
    if (!this.isMac && this.onboardingStep === 'permissions') this.onboardingStep = 'choice';
    trackSettingsOpened();
    UpdateScheduler.start();
    const { isNewUser } = await configStore.loadConfiguration();
    if (isNewUser) this.settingsTab = 'general';
    await loadOnboarding();
    if (this.gone) return;
    window.addEventListener('api-key-validated', this.onApiKeyValidated);
    await Promise.allSettled(firstAnswers);
    await tick();
    if (!this.gone) emit(PAGE_SETTLED_EVENT, { page: 'main' }).catch(() => {});
  }

  destroy(): void {
    this.gone = true;
    window.removeEventListener('focus', this.onFocus);
    window.removeEventListener('beforeunload', this.onUnload);
    window.removeEventListener(UPDATE_DIALOG_EVENT, this.onUpdateDialog);
    UpdateScheduler.stop();
    window.removeEventListener('api-key-validated', this.onApiKeyValidated);
    this.listeners.releaseAll();
    this.cleanups.splice(0).forEach((cleanup) => cleanup());
    this.permissions.stopPoll();
    this.vocabulary.dispose();
    if (this.errorTimer) clearTimeout(this.errorTimer);
  }
}
