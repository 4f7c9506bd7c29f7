// Microphone and accessibility permissions as the page shows them: the check at start, the
// request flows with their accessibility poll, and the single re-checks of the privacy tab.
// Only macOS asks for them; elsewhere both count as granted.
import { CommandBindings } from '$bindings';
import { invoke, unwrap } from '$lib/bridge';
import { translate } from '$lib/i18n';
import type { Platform } from '$lib/platform';
import { errorText } from './text_autosave.svelte';

export const POLL_INTERVAL_MS = 2000;
export const POLL_LIMIT_MS = 30000;

export interface PermissionHost {
  platform: () => Platform;
  // The onboarding has been answered and is not showing.
  mayShowPrivacy: () => boolean;
  openPrivacySettings: () => void;
  setStatus: (text: string) => void;
  setError: (text: string) => void;
}

export class Permissions {
  microphone = $state('unknown');
  accessibility = $state('unknown');
  private poll: ReturnType<typeof setInterval> | null = null;
  private pollLimit: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly host: PermissionHost) {}

  private get isMac(): boolean {
    return this.host.platform() === 'macos';
  }

  private async readMicrophone(): Promise<string> {
    return String(unwrap(await CommandBindings.checkPermissionStatus<string>()));
  }

  private async readAccessibility(): Promise<string> {
    return unwrap(await CommandBindings.checkAccessibilityPermissionStatus<boolean>()) === true ? 'granted' : 'denied';
  }

  private missing(): boolean {
    return this.microphone !== 'granted' || this.accessibility !== 'granted';
  }

  startCheck = async (): Promise<void> => {
    if (!this.isMac) {
      this.microphone = 'granted';
      this.accessibility = 'granted';
      return;
    }
    let microphoneFailed = false;
    try {
      this.microphone = await this.readMicrophone();
    } catch {
      microphoneFailed = true;
      this.microphone = 'unknown';
    }
    try {
      this.accessibility = await this.readAccessibility();
    } catch {
      try {
        const granted = await invoke<boolean>('plugin:macos-permissions|check_accessibility_permission');
        this.accessibility = granted === true ? 'granted' : 'denied';
      } catch {
        this.accessibility = 'unknown';
      }
    }
    if (!this.host.mayShowPrivacy()) return;
    if (this.missing()) {
      this.host.openPrivacySettings();
      try {
        unwrap(await CommandBindings.showSettingsWindowForPermissions());
      } catch (error) {
        console.debug('show_settings_window_for_permissions not available:', error);
      }
    } else if (microphoneFailed) {
      this.host.openPrivacySettings();
    }
  };

  requestMicrophone = async (): Promise<unknown> => {
    try {
      const answer = unwrap(await CommandBindings.requestMicrophonePermission());
      await this.startCheck();
      return answer;
    } catch (error) {
      this.host.setError(translate('permissions.requestFailed', { error: errorText(error) }));
      throw error;
    }
  };

  requestAccessibility = async (): Promise<string> => {
    try {
      await invoke('plugin:macos-permissions|request_accessibility_permission');
      this.host.setStatus(translate('permissions.accessibilityRequested'));
    } catch {
      try {
        this.host.setStatus(String(unwrap(await CommandBindings.requestAccessibilityPermission<string>())));
      } catch (error) {
        this.host.setError(translate('permissions.cannotOpenSettings', { error: errorText(error) }));
        throw error;
      }
    }
    this.stopPoll();
    await this.startCheck();
    this.poll = setInterval(() => void this.pollOnce(), POLL_INTERVAL_MS);
    this.pollLimit = setTimeout(() => {
      if (!this.poll) return;
      this.stopPoll();
      this.host.setStatus('Ready');
    }, POLL_LIMIT_MS);
    return translate('permissions.requestSent');
  };

  private async pollOnce(): Promise<void> {
    try {
      unwrap(await CommandBindings.resetAccessibilityCache());
    } catch (error) {
      console.debug('Failed to reset the accessibility cache:', error);
    }
    await this.startCheck();
    if (this.poll && this.accessibility === 'granted') {
      this.stopPoll();
      this.host.setStatus(translate('permissions.accessibilityGranted'));
    }
  }

  checkMicrophone = async (): Promise<void> => {
    this.microphone = 'checking';
    try {
      this.microphone = await this.readMicrophone();
    } catch {
      this.microphone = 'unknown';
    }
  };

  checkAccessibility = async (): Promise<void> => {
    this.accessibility = 'checking';
    try {
      this.accessibility = await this.readAccessibility();
    } catch {
      this.accessibility = 'unknown';
    }
  };

  // A key was validated: both statuses are read again.
  async recheck(): Promise<void> {
    await Promise.all([
      this.readMicrophone().then((status) => (this.microphone = status), () => (this.microphone = 'unknown')),
      this.readAccessibility().then((status) => (this.accessibility = status), () => (this.accessibility = 'unknown'))
    ]);
    if (this.isMac && this.missing() && this.host.mayShowPrivacy()) this.host.openPrivacySettings();
  }

  stopPoll(): void {
    if (this.poll) clearInterval(this.poll);
    if (this.pollLimit) clearTimeout(this.pollLimit);
    this.poll = null;
    this.pollLimit = null;
  }

  // The back end reported a change.
  update(payload: { microphone?: unknown; accessibility?: unknown }): void {
    if (typeof payload.microphone === 'boolean') this.microphone = payload.microphone ? 'granted' : 'denied';
    if (typeof payload.accessibility === 'boolean') this.accessibility = payload.accessibility ? 'granted' : 'denied';
  }
}
