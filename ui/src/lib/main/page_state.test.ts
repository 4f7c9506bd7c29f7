// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { ScriptedTransport, settle } from '$lib/testing/scripted_transport';
import { toasts } from '$lib/stores/toasts';
import { displayShortcut } from './display_shortcut';
import { PendingAchievements } from './pending_achievements.svelte';
import { locale } from '$lib/i18n';
import { waitLocale } from 'svelte-i18n';
import { MainPageState, silentPermissionToast } from './main_page_state.svelte';

// The views' code is not what these tests look at: its loaders answer at once.
vi.mock('./lazy_views', () => ({
  loadSettingsDialog: () => Promise.resolve({}),
  loadModelManagerView: () => Promise.resolve({})
}));

let bridge: ScriptedTransport;

beforeEach(() => {
  vi.useFakeTimers();
  bridge = new ScriptedTransport().install();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('the display shortcut', () => {
  const s = (keys: string, extra: Record<string, unknown> = {}) => ({ keys, action: 'Record', ...extra });
  it.each([
    ['the default one', [s('Ctrl+A', { order: 1 }), s(' Alt+Space ', { isDefault: true, order: 2 })], 'Alt+Space'],
    ['a recording one without a default', [s('F1', { action: 'Translate', order: 0 }), s('F2', { order: 1 })], 'F2'],
    ['the first by order', [s('F9', { action: 'Translate', order: 5 }), s('F8', { action: 'Translate', order: 1 })], 'F8'],
    ['an enabled one over a disabled default', [s('F1', { isDefault: true, enabled: false }), s('F2', { order: 3 })], 'F2'],
    ['all when none is enabled', [s('F1', { enabled: false, isDefault: true })], 'F1']
  ])('takes %s', (_, shortcuts, expected) => {
    expect(displayShortcut(shortcuts)).toBe(expected);
  });

  it('gives nothing for empty keys', () => {
    expect(displayShortcut([s('  ', { isDefault: true })])).toBeNull();
    expect(displayShortcut([])).toBeNull();
  });
});

describe('pending achievements', () => {
  it('runs one check at a time and drops an answer overtaken by a clear', async () => {
    const pending = new PendingAchievements();
    let release!: (ids: string[]) => void;
    bridge.answer('get_pending_achievements', () => new Promise<string[]>((resolve) => (release = resolve)));
    const first = pending.check('achievements_event');
    void pending.check('achievements_event');
    await settle();
    expect(bridge.callsOf('get_pending_achievements')).toHaveLength(1);
    release(['first_words']);
    await first;
    expect(pending.ids).toEqual(['first_words']);
    expect(pending.hasPending).toBe(true);

    bridge.answer('get_pending_achievements', () => new Promise<string[]>((resolve) => (release = resolve)));
    const stale = pending.check('window_focus');
    await settle();
    (pending as unknown as { clear(): void }).clear();
    release(['streak_7']);
    await stale;
    expect(pending.ids).toEqual([]);
  });

  it('clears on an empty or odd answer, and on viewing before asking again', async () => {
    const pending = new PendingAchievements();
    bridge.answer('get_pending_achievements', ['a']);
    await pending.check('initial_mount');
    bridge.answer('get_pending_achievements', { not: 'a list' });
    await pending.check('window_focus');
    expect(pending.ids).toEqual([]);
    bridge.answer('get_pending_achievements', []);
    await pending.viewed();
    expect(pending.ids).toEqual([]);
    expect(bridge.callsOf('get_pending_achievements')).toHaveLength(3);
  });
});

describe('back-end events of the page', () => {
  let page: MainPageState;
  const events: string[] = [];
  const record = (event: Event) => events.push(event.type);

  beforeEach(() => {
    page = new MainPageState();
    page.platform = 'linux';
    events.length = 0;
    for (const name of ['open-device-settings', 'focus-provider-settings', 'focus-api-key', 'focus-local-models']) window.addEventListener(name, record);
  });

  afterEach(() => {
    for (const name of ['open-device-settings', 'focus-provider-settings', 'focus-api-key', 'focus-local-models']) window.removeEventListener(name, record);
  });

  it.each(['denied', 'not_determined', 'no_device'])('a silent recording with %s shows the permission toast', (permission) => {
    page.deviceHint = { message: 'old', device: 'x' };
    page.recordingSilent({ permission, device: 'USB Mic' });
    expect(page.deviceHint).toBeNull();
    expect(get(toasts).at(-1)).toMatchObject({ message: silentPermissionToast(), type: 'error', duration: 5000 });
    expect(page.settingsOpen).toBe(false);
  });

  it.each([
    ['en', 'No sound came from USB Mic. The device order may need adjusting.', 'Microphone access is not granted. Allow it in Data & Privacy.'],
    ['de', 'Von USB Mic kam kein Ton – vielleicht muss die Reihenfolge der Geräte angepasst werden.', 'Der Mikrofonzugriff ist nicht erlaubt. Bitte unter „Daten & Datenschutz“ erlauben.'],
    ['ja', 'USB Mic から音声が届きませんでした。デバイスの優先順位の調整が必要かもしれません。', 'マイクへのアクセスが許可されていません。「データとプライバシー」で許可してください。'],
    ['zh-Hans', '没有收到 USB Mic 的声音，可能要调整设备优先顺序。', '麦克风权限未授予，请在 Data & Privacy 中开启']
  ])('the silent-recording messages follow the interface language (%s)', async (language, hint, toast) => {
    locale.set(language);
    await waitLocale(language);
    try {
      page.recordingSilent({ permission: 'granted', device: 'USB Mic' });
      expect(page.deviceHint?.message).toBe(hint);
      page.recordingSilent({ permission: 'denied', device: 'USB Mic' });
      expect(get(toasts).at(-1)?.message).toBe(toast);
    } finally {
      locale.set('en');
      await waitLocale('en');
    }
  });

  it('a silent recording with the permission names the device, and the hint opens the device order', async () => {
    page.recordingSilent({ permission: 'granted', device: 'USB Mic' });
    expect(page.deviceHint?.message).toBe('No sound came from USB Mic. The device order may need adjusting.');
    page.settingsTab = 'privacy';
    await page.adjustDevice();
    expect(page.deviceHint).toBeNull();
    expect([page.settingsOpen, page.settingsTab]).toEqual([true, 'general']);
    expect(events).toEqual(['open-device-settings']);
  });

  it('a silent recording without a device name falls back to the system default', () => {
    page.recordingSilent({ permission: 'unknown' });
    expect(page.deviceHint?.device).toBeTruthy();
    expect(page.deviceHint?.message).toContain(page.deviceHint!.device);
  });

  it('routes the navigation targets and logs an unknown one', async () => {
    await page.navigate('open_api_settings');
    // The key is entered in the dictating provider's card of the models page, not in the settings.
    expect([page.settingsOpen, page.activeView, page.modelsFilter]).toEqual([false, 'models', 'api']);
    expect(events).toEqual([]);
    await vi.advanceTimersByTimeAsync(100);
    expect(events).toEqual(['focus-api-key']);

    await page.navigate('open_model_settings');
    expect([page.activeView, page.modelsFilter]).toEqual(['models', 'local']);
    await vi.advanceTimersByTimeAsync(100);
    expect(events).toEqual(['focus-api-key', 'focus-local-models']);

    const warned = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await page.navigate('somewhere');
    expect(warned).toHaveBeenCalled();
    warned.mockRestore();
  });

  it('the permission dialog fills its defaults and its confirm runs the matching command', async () => {
    bridge.answer('request_accessibility_permission', 'ok').answer('open_system_preferences', null);
    page.showPermissionDialog({ type: 'accessibility_permission_request' });
    expect(page.permissionDialog.show).toBe(true);
    expect(page.permissionDialog.title).not.toBe('');
    await page.confirmPermissionDialog();
    expect(bridge.callsOf('request_accessibility_permission')).toHaveLength(1);
    expect(page.permissionDialog).toEqual({ show: false, title: '', message: '', type: '' });

    page.showPermissionDialog({ title: 'T', message: 'M' });
    expect(page.permissionDialog.type).toBe('permission_request');
    await page.confirmPermissionDialog();
    expect(bridge.callsOf('open_system_preferences')).toHaveLength(1);

    page.showPermissionDialog({ type: 'other' });
    await page.confirmPermissionDialog();
    expect(bridge.calls).toHaveLength(2);
  });

  it('a recording without audio is ready even while the stop waits for its answer', async () => {
    bridge.answer('start_voice_recording', null).answer('stop_voice_recording_and_transcribe', () => new Promise(() => {}));
    await page.recording.toggle();
    expect([page.recording.isRecording, page.recording.status]).toEqual([true, 'Recording...']);
    void page.recording.toggle();
    await settle();
    expect(page.recording.status).toBe('Transcribing...');
    page.recording.recordingComplete({ has_audio: false });
    expect([page.recording.isRecording, page.recording.status]).toEqual([false, 'Ready']);
  });

  it('a failed start shows the error', async () => {
    bridge.fail('start_voice_recording', 'no microphone');
    await page.recording.toggle();
    expect([page.recording.isRecording, page.recording.status, page.recording.error]).toEqual([
      false,
      'Error',
      'Failed to start recording: no microphone'
    ]);
  });

  it('a finished transcription sets the last text and refreshes a visible history', async () => {
    bridge.answer('get_last_successful_record', null).answer('get_history_records', []);
    page.transcriptionComplete({ success: true, text: 'hello' });
    page.transcriptionComplete({ success: true, text: 'hello' });
    page.transcriptionComplete({ success: false, text: 'hello' });
    await settle();
    expect(page.recording.lastTranscription).toBe('hello');
    expect(page.recording.transcriptions).toBe(2);
    expect(bridge.callsOf('get_last_successful_record')).toHaveLength(2);
    expect(page.history.stale).toBe(true);
  });

  it('a newer updated record replaces the last successful one, an older one does not', () => {
    page.historyRecordUpdated({ id: 'a', text: 'new', timestamp: '2026-01-02T00:00:00Z' });
    page.historyRecordUpdated({ id: 'b', text: 'old', timestamp: '2026-01-01T00:00:00Z' });
    expect(page.lastSuccessfulRecord?.id).toBe('a');
    expect(page.recording.lastTranscription).toBe('new');
  });

  it('the permissions tab opens only when the onboarding is answered and hidden', () => {
    page.onboardingStep = 'choice';
    page.onboardingResolved = true;
    page.switchToPermissionsTab({ transcriptionText: 'kept' });
    expect(page.settingsOpen).toBe(false);
    expect(page.recording.lastTranscription).toBe('kept');
    page.onboardingStep = 'hidden';
    page.switchToPermissionsTab({});
    expect([page.settingsOpen, page.settingsTab]).toEqual([true, 'privacy']);
  });
});
