// The update flows of the page: the manual check (sidebar and tray), the channel switch and the
// silent check of the scheduler. The updater plug-in comes first; when it has nothing (or is not
// available on this platform) the release manifest offers a download page instead.
import { get } from 'svelte/store';
import { CommandBindings } from '$bindings';
import { invoke } from '$lib/bridge';
import { locale, translate } from '$lib/i18n';
import { detectPlatform } from '$lib/platform';
import { closeUpdateDialog, showUpdateDialog, updateDialogState } from './update_dialog';
import { fallbackUpdateCheck, UpdatesNotConfigured, type FallbackOffer } from './update_fallback';
import { openInBrowser, PRODUCT_WEBSITE_URL } from './update_links';
import { startSimulatedProgress } from './simulated_progress';
import type { UpdateChannel } from './versions';

export const LAST_UPDATE_CHECK_KEY = 'murmurpad_last_update_check';

interface PluginUpdate {
  version: string;
  currentVersion?: string;
  body?: string;
}

export type UpdateSource = 'manual' | 'tray';

async function appVersion(): Promise<string> {
  const answer = await CommandBindings.getAppVersion<string>();
  if (answer.status === 'error') throw answer.error;
  return String(answer.data ?? '');
}

async function pluginCheck(): Promise<PluginUpdate | null> {
  const answer = await invoke<PluginUpdate | null>('plugin:updater|check', {});
  return answer && typeof answer.version === 'string' ? answer : null;
}

export async function translateReleaseNotes(notes: string): Promise<string> {
  const current = get(locale) ?? '';
  if (!notes || !current || current.toLowerCase().startsWith('en')) return notes;
  try {
    const answer = await CommandBindings.testTranslation<string>(notes, current.replaceAll('_', '-'));
    if (answer.status === 'error') throw answer.error;
    return typeof answer.data === 'string' && answer.data.trim() ? answer.data : notes;
  } catch (error) {
    console.error('[UPDATE] Failed to translate release notes:', error);
    return notes;
  }
}

function offerDialog(version: string, releaseNotes: string, downloadUrl?: string) {
  return showUpdateDialog({
    type: 'update-available',
    title: translate('updater.updateAvailable'),
    message: translate('updater.updateAvailableMessage', { version }),
    version,
    releaseNotes,
    ...(downloadUrl ? { downloadUrl } : {})
  });
}

function errorDialog(title = 'updater.updateError', message = 'updater.updateErrorMessage') {
  return showUpdateDialog({ type: 'error', title: translate(title), message: translate(message) });
}

// "Restart Now" restarts after 100 ms; a dialog closed any other way after 3 s.
async function restartAfterInstall(): Promise<void> {
  const now = await showUpdateDialog({
    type: 'restart-required',
    title: translate('updater.updateInstalled'),
    message: translate('updater.updateInstalledMessage')
  });
  await new Promise((resolve) => setTimeout(resolve, now ? 100 : 3000));
  try {
    await invoke('plugin:process|restart', {});
  } catch (error) {
    console.error('[UPDATE] Restart failed:', error);
    void errorDialog('updater.restartFailed', 'updater.restartFailedMessage');
  }
}

async function installWithProgress(version: string): Promise<boolean> {
  void showUpdateDialog({
    type: 'downloading',
    title: translate('updater.downloading'),
    message: translate('updater.downloadingMessage', { version }),
    progress: 0
  });
  const progress = startSimulatedProgress();
  try {
    await invoke('plugin:updater|download_and_install', {});
  } catch (error) {
    progress.stop();
    if (updateDialogState().show) closeUpdateDialog(false);
    const text = String(error instanceof Error ? error.message : error).toLowerCase();
    const signature = text.includes('signature') || text.includes('verify');
    const visit = await (signature
      ? errorDialog('updater.signatureVerificationFailed', 'updater.signatureVerificationFailedMessage')
      : errorDialog());
    if (visit) await openInBrowser(PRODUCT_WEBSITE_URL);
    return false;
  }
  await progress.finish();
  await restartAfterInstall();
  return true;
}

// Answers true when the offer was taken: the download page opened.
async function offerDownload(offer: FallbackOffer): Promise<boolean> {
  const notes = await translateReleaseNotes(offer.notes);
  const accepted = await offerDialog(offer.version, notes, offer.downloadUrl);
  if (!accepted || !offer.downloadUrl) return false;
  await openInBrowser(offer.downloadUrl);
  return true;
}

// A check that could not run or not finish shows why, then raises it: its caller must not take
// it for "up to date".
async function fallbackFlow(current: string): Promise<boolean> {
  let offer: FallbackOffer;
  try {
    offer = await fallbackUpdateCheck(current, await detectPlatform());
  } catch (error) {
    const visit = await (error instanceof UpdatesNotConfigured
      ? errorDialog('updater.checkUnavailable', 'updater.checkUnavailableMessage')
      : errorDialog());
    if (visit) await openInBrowser(PRODUCT_WEBSITE_URL);
    throw error;
  }
  if (offer.available && offer.downloadUrl) return offerDownload(offer);
  await showUpdateDialog({
    type: 'no-updates',
    title: translate('updater.noUpdates'),
    message: translate('updater.noUpdatesMessage', { version: offer.version || current })
  });
  return false;
}

// Answers true when an update was installed or a download page was opened, false when there was
// none or the offer was declined; raises when the check did not run or failed.
export async function runManualUpdateCheck(source: UpdateSource): Promise<boolean> {
  console.info(`[UPDATE] Manual update check (${source})`);
  const current = await appVersion().catch(() => '');
  let update: PluginUpdate | null;
  try {
    update = await pluginCheck();
  } catch (error) {
    console.info('[UPDATE] Updater check failed, reading the release manifest:', error);
    return fallbackFlow(current);
  }
  if (!update) return fallbackFlow(current);
  const notes = await translateReleaseNotes(update.body ?? '');
  if (!(await offerDialog(update.version, notes))) return false;
  return installWithProgress(update.version);
}

// Answers true when a build of the channel was installed.
export async function switchUpdateChannel(channel: UpdateChannel): Promise<boolean> {
  const name = translate(`app.channel.${channel}`);
  void showUpdateDialog({
    type: 'downloading',
    title: translate('updater.downloading'),
    message: translate('updater.downloadingMessage', { version: name }),
    progress: 0
  });
  const progress = startSimulatedProgress();
  let installed: boolean;
  try {
    const answer = await CommandBindings.switchUpdateChannel<boolean>(channel);
    if (answer.status === 'error') throw answer.error;
    installed = answer.data === true;
  } catch (error) {
    progress.stop();
    console.error('[UPDATE] Channel switch failed:', error);
    if (updateDialogState().show) closeUpdateDialog(false);
    void errorDialog();
    return false;
  }
  await progress.finish();
  if (installed) {
    await restartAfterInstall();
    return true;
  }
  void showUpdateDialog({
    type: 'no-updates',
    title: translate('updater.noUpdates'),
    message: translate('updater.switchChannelUnavailable', { channel: name })
  });
  return false;
}

function storeCheckTime(): void {
  try {
    localStorage.setItem(LAST_UPDATE_CHECK_KEY, new Date().toISOString());
  } catch (error) {
    console.debug('[UPDATE] Failed to store the check time:', error);
  }
}

// The scheduler's check: quiet unless there is something to offer.
export async function runSilentUpdateCheck(kind: 'delayed' | 'periodic'): Promise<void> {
  let update: PluginUpdate | null;
  try {
    update = await pluginCheck();
  } catch (error) {
    console.error(`[UPDATE] ${kind} update check failed:`, error);
    return;
  }
  if (update) {
    storeCheckTime();
    const notes = await translateReleaseNotes(update.body ?? '');
    if (!(await offerDialog(update.version, notes))) return;
    try {
      await invoke('plugin:updater|download_and_install', {});
    } catch (error) {
      console.error('[UPDATE] Install failed:', error);
      if (await errorDialog()) await openInBrowser(PRODUCT_WEBSITE_URL);
      return;
    }
    const now = await showUpdateDialog({
      type: 'restart-required',
      title: translate('updater.updateInstalled'),
      message: translate('updater.updateInstalledMessage')
    });
    if (now) await invoke('plugin:process|restart', {}).catch((error) => console.error('[UPDATE] Restart failed:', error));
    return;
  }
  const current = await appVersion().catch(() => '');
  // A failed check has logged why; the silent check offers nothing then.
  const offer = await fallbackUpdateCheck(current, await detectPlatform()).catch((): FallbackOffer | null => null);
  storeCheckTime();
  if (offer?.available && offer.downloadUrl) await offerDownload(offer);
}
