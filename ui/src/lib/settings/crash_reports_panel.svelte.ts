// The crash-report card's state: the list, its loading, opening the folder and exporting a bundle.
import { CommandBindings } from '$bindings';
import { invoke } from '$lib/bridge';
import { defaultBundleName, errorText, listCrashReports, withZipExtension, type CrashReportList } from './crash_reports';

export class CrashReportsPanel {
  list = $state<CrashReportList | null>(null);
  loading = $state(false);
  exporting = $state(false);
  error = $state('');
  exportedPath = $state('');

  async load(): Promise<void> {
    if (this.loading) return;
    this.loading = true;
    this.error = '';
    this.exportedPath = '';
    try {
      this.list = await listCrashReports();
    } catch (error) {
      this.error = errorText(error);
    } finally {
      this.loading = false;
    }
  }

  async openFolder(): Promise<void> {
    try {
      const answer = await CommandBindings.openCrashReportsDir();
      if (answer.status === 'error') this.error = errorText(answer.error);
    } catch (error) {
      this.error = errorText(error);
    }
  }

  async exportBundle(now: Date = new Date()): Promise<void> {
    if (this.exporting) return;
    this.exporting = true;
    try {
      const chosen = await invoke<string | null>('plugin:dialog|save', {
        options: { defaultPath: defaultBundleName(now), filters: [{ name: 'ZIP', extensions: ['zip'] }] }
      });
      if (!chosen) return;
      this.error = '';
      this.exportedPath = '';
      const answer = await CommandBindings.exportCrashReportsBundle<string>(withZipExtension(chosen));
      if (answer.status === 'error') this.error = errorText(answer.error);
      else this.exportedPath = String(answer.data ?? withZipExtension(chosen));
    } catch (error) {
      this.error = errorText(error);
    } finally {
      this.exporting = false;
    }
  }
}
