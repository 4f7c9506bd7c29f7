// The sidebar's update button: idle, checking, an update waiting, or the last check's verdict for
// three seconds.
import { translate } from '$lib/i18n';
import { runManualUpdateCheck } from './update_flow';

export type UpdateButtonStatus = 'idle' | 'checking' | 'available' | 'success' | 'error';

const VERDICT_MS = 3000;

export class UpdateButton {
  status = $state<UpdateButtonStatus>('idle');
  text = $state('');
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly check: () => Promise<boolean> = () => runManualUpdateCheck('manual')) {}

  markAvailable(): void {
    this.set('available', translate('updater.updateAvailable'));
  }

  private set(status: UpdateButtonStatus, text: string, resetAfter = false): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.status = status;
    this.text = text;
    if (resetAfter) this.timer = setTimeout(() => this.set('idle', ''), VERDICT_MS);
  }

  async press(): Promise<void> {
    if (this.status === 'checking') return;
    const wasAvailable = this.status === 'available';
    if (!wasAvailable) this.set('checking', translate('updater.checking'));
    try {
      const installed = await this.check();
      if (wasAvailable) this.set(installed ? 'success' : 'idle', installed ? translate('updater.updateInstalled') : '');
      else this.set('success', translate(installed ? 'updater.updateInstalled' : 'updater.noUpdates'), true);
    } catch (error) {
      console.error('[UPDATE] Update check failed:', error);
      this.set('error', translate('updater.updateError'), true);
    }
  }

  dispose(): void {
    if (this.timer !== null) clearTimeout(this.timer);
  }
}
