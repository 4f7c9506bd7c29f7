import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { ScriptedTransport, settle } from '$lib/testing/scripted_transport';
import { resetPlatformForTests } from '$lib/platform';
import { closeUpdateDialog, resetUpdateDialogForTests, showUpdateDialog, updateDialogState } from './update_dialog';
import { runManualUpdateCheck, switchUpdateChannel } from './update_flow';
import { startSimulatedProgress } from './simulated_progress';

// A release host on this machine: each path answers the manifest the test put there.
const manifests = new Map<string, { status: number; body: unknown }>();
const requested: string[] = [];
let server: Server;
let base = '';

beforeAll(async () => {
  server = createServer((request, response) => {
    requested.push(request.url ?? '');
    const found = manifests.get(request.url ?? '') ?? { status: 404, body: { message: 'Not Found' } };
    response.writeHead(found.status, { 'content-type': 'application/json' });
    response.end(JSON.stringify(found.body));
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});

afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));

let bridge: ScriptedTransport;

function installBridge(version: string): void {
  bridge = new ScriptedTransport();
  bridge.updates = {
    manifestBaseUrl: `${base}/releases`,
    mirrorBaseUrls: [`${base}/mirror`, `${base}/proxy`],
    releasesApiBaseUrl: `${base}/api/repos/murmurpad`
  };
  bridge
    .answer('get_app_version', version)
    .fail('plugin:updater|check', 'Platform not supported')
    .answer('plugin:opener|open_url', null)
    .install();
}

beforeEach(() => {
  manifests.clear();
  requested.length = 0;
  resetUpdateDialogForTests();
  resetPlatformForTests();
  installBridge('1.8.7-nightly.4');
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete (globalThis as { __MURMURPAD__?: unknown }).__MURMURPAD__;
});

async function until(condition: () => boolean): Promise<void> {
  for (let i = 0; i < 200 && !condition(); i++) await new Promise((resolve) => setTimeout(resolve, 5));
  expect(condition()).toBe(true);
}

describe('the manual update check when the updater is not available', () => {
  it('offers a newer nightly release and opens its https download page', async () => {
    manifests.set('/releases/latest-linux.nightly.json', {
      status: 200,
      body: { version: 'v1.8.8', notes: 'Faster start', platforms: { 'linux-x86_64': { url: 'https://dl.example.test/Murmurpad-1.8.8.AppImage' } } }
    });
    const answer = runManualUpdateCheck('manual');
    await until(() => updateDialogState().show);
    expect(updateDialogState()).toMatchObject({
      type: 'update-available',
      message: 'Version 1.8.8 is available. Would you like to install it now?',
      releaseNotes: 'Faster start',
      downloadUrl: 'https://dl.example.test/Murmurpad-1.8.8.AppImage'
    });
    closeUpdateDialog(true);
    expect(await answer).toBe(true);
    expect(bridge.callsOf('plugin:opener|open_url')).toEqual([{ url: 'https://dl.example.test/Murmurpad-1.8.8.AppImage' }]);
    expect(requested).toEqual(['/releases/latest-linux.nightly.json']);
  });

  it('reads the nightly manifest for a stable build too, through each mirror in turn', async () => {
    installBridge('1.8.7');
    const direct = `${base}/releases/latest-linux.nightly.json`;
    manifests.set(`/proxy/${direct}`, { status: 200, body: { version: '1.8.1', url: 'https://dl.example.test/old.AppImage' } });
    const answer = runManualUpdateCheck('tray');
    await until(() => updateDialogState().show);
    expect(updateDialogState()).toMatchObject({
      type: 'no-updates',
      title: "You're Up to Date",
      message: 'You are already using the latest version of Murmurpad (v1.8.1).'
    });
    expect(requested).toEqual(['/releases/latest-linux.nightly.json', `/mirror/${direct}`, `/proxy/${direct}`]);
    closeUpdateDialog(false);
    expect(await answer).toBe(false);
  });

  it.each([
    ['a plain http download', { version: '1.9.0', url: 'http://dl.example.test/Murmurpad.AppImage' }],
    ['no download for this platform', { version: '1.9.0', platforms: { 'darwin-universal': { url: 'https://dl.example.test/x.dmg' } } }]
  ])('offers nothing for %s', async (_, manifest) => {
    manifests.set('/releases/latest-linux.nightly.json', { status: 200, body: manifest });
    const answer = runManualUpdateCheck('manual');
    await until(() => updateDialogState().show);
    expect(updateDialogState().type).toBe('no-updates');
    closeUpdateDialog(false);
    expect(await answer).toBe(false);
    expect(bridge.callsOf('plugin:opener|open_url')).toEqual([]);
  });

  it('offers the AppImage of the latest release when no manifest can be read', async () => {
    const latest = `${base}/api/repos/murmurpad/releases/latest`;
    manifests.set(`/mirror/${latest}`, {
      status: 200,
      body: {
        tag_name: 'v1.9.0',
        assets: [
          { name: 'Murmurpad_1.9.0_amd64.AppImage.sig', browser_download_url: 'https://dl.example.test/sig' },
          { name: 'Murmurpad-Universal.dmg', browser_download_url: 'https://dl.example.test/dmg' },
          { name: 'Murmurpad_1.9.0_amd64.AppImage', browser_download_url: 'https://dl.example.test/Murmurpad_1.9.0_amd64.AppImage' }
        ]
      }
    });
    const warnings = vi.spyOn(console, 'warn');
    const answer = runManualUpdateCheck('manual');
    await until(() => updateDialogState().show);
    expect(warnings.mock.calls.map((call) => call[0])).toContain('[UPDATE] Platform endpoint failed, falling back to GitHub API:');
    expect(updateDialogState()).toMatchObject({
      type: 'update-available',
      version: '1.9.0',
      downloadUrl: 'https://dl.example.test/Murmurpad_1.9.0_amd64.AppImage'
    });
    closeUpdateDialog(true);
    expect(await answer).toBe(true);
    const direct = `${base}/releases/latest-linux.nightly.json`;
    expect(requested).toEqual([
      '/releases/latest-linux.nightly.json',
      `/mirror/${direct}`,
      `/proxy/${direct}`,
      '/api/repos/murmurpad/releases/latest',
      `/mirror/${latest}`
    ]);
  });

  it.each([
    ['an older release', { tag_name: 'v1.8.1', assets: [{ name: 'M.AppImage', browser_download_url: 'https://dl.example.test/M.AppImage' }] }],
    ['no installer for this platform', { tag_name: 'v1.9.0', assets: [{ name: 'M_x64-setup.exe', browser_download_url: 'https://dl.example.test/M.exe' }] }],
    ['a plain http installer', { tag_name: 'v1.9.0', assets: [{ name: 'M.AppImage', browser_download_url: 'http://dl.example.test/M.AppImage' }] }]
  ])('offers nothing from the latest release for %s', async (_, release) => {
    manifests.set('/api/repos/murmurpad/releases/latest', { status: 200, body: release });
    const answer = runManualUpdateCheck('manual');
    await until(() => updateDialogState().show);
    expect(updateDialogState()).toMatchObject({
      type: 'no-updates',
      message: 'You are already using the latest version of Murmurpad (v1.8.7-nightly.4).'
    });
    closeUpdateDialog(false);
    expect(await answer).toBe(false);
    expect(bridge.callsOf('plugin:opener|open_url')).toEqual([]);
  });

  it('shows the error dialog when neither the manifest nor the latest release can be read, and the website on request', async () => {
    const errors = vi.spyOn(console, 'error');
    const answer = runManualUpdateCheck('manual');
    await until(() => updateDialogState().show);
    expect(errors.mock.calls.map((call) => call[0])).toEqual(['[UPDATE] Manual update check failed:']);
    // The website opens on the user's request only, and the message says so.
    expect(updateDialogState()).toMatchObject({
      type: 'error',
      title: 'Update Error',
      message: 'Update failed. You can download the latest version from the Murmurpad website.'
    });
    expect(bridge.callsOf('plugin:opener|open_url')).toEqual([]);
    closeUpdateDialog(true);
    await expect(answer).rejects.toThrow('HTTP 404 from ' + `${base}/proxy/${base}/api/repos/murmurpad/releases/latest`);
    expect(bridge.callsOf('plugin:opener|open_url')).toEqual([{ url: 'https://murmurpad.app' }]);
  });

  it('says that no check ran when the build sets no release host, and reads nothing', async () => {
    bridge.updates = { manifestBaseUrl: '', mirrorBaseUrls: [], releasesApiBaseUrl: '' };
    const answer = runManualUpdateCheck('manual');
    await until(() => updateDialogState().show);
    expect(updateDialogState()).toMatchObject({
      type: 'error',
      title: 'Update Check Unavailable',
      message: 'This build of Murmurpad cannot check for updates, so no check ran. Newer versions are on the Murmurpad website.'
    });
    closeUpdateDialog(false);
    await expect(answer).rejects.toThrow('No release host is configured in this build');
    expect(requested).toEqual([]);
    expect(bridge.callsOf('plugin:opener|open_url')).toEqual([]);
  });
});

describe('the update dialog', () => {
  it('answers false to a flow whose dialog another flow replaced', async () => {
    const first = showUpdateDialog({ type: 'no-updates', title: 'first', message: '' });
    const second = showUpdateDialog({ type: 'error', title: 'second', message: '' });
    expect(await first).toBe(false);
    expect(updateDialogState()).toMatchObject({ show: true, title: 'second' });
    closeUpdateDialog(true);
    expect(await second).toBe(true);
  });

  it('creeps up to 95 %, then shows 100 % and closes 500 ms after the work ended', async () => {
    vi.useFakeTimers();
    void showUpdateDialog({ type: 'downloading', title: '', message: '', progress: 0 });
    const progress = startSimulatedProgress(() => 1);
    vi.advanceTimersByTime(500);
    expect(updateDialogState().progress).toBe(10);
    vi.advanceTimersByTime(20_000);
    expect(updateDialogState().progress).toBe(95);
    const finished = progress.finish();
    expect(updateDialogState()).toMatchObject({ show: true, progress: 100 });
    vi.advanceTimersByTime(499);
    expect(updateDialogState().show).toBe(true);
    vi.advanceTimersByTime(1);
    await finished;
    expect(updateDialogState().show).toBe(false);
  });
});

describe('installing an update', () => {
  beforeEach(() => {
    bridge.answer('plugin:process|restart', null);
  });

  it.each([
    [true, 100],
    [false, 3000]
  ])('restarts after a channel switch %s answered "Restart Now" after %i ms', async (restartNow, delay) => {
    vi.useFakeTimers();
    bridge.answer('switch_update_channel', true);
    const answer = switchUpdateChannel('stable');
    await vi.advanceTimersByTimeAsync(1000);
    expect(updateDialogState()).toMatchObject({ show: true, type: 'restart-required' });
    closeUpdateDialog(restartNow);
    await vi.advanceTimersByTimeAsync(delay - 1);
    expect(bridge.callsOf('plugin:process|restart')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(bridge.callsOf('plugin:process|restart')).toHaveLength(1);
    expect(await answer).toBe(true);
  });

  it('says a channel has no build yet, and shows a failed restart', async () => {
    vi.useFakeTimers();
    bridge.answer('switch_update_channel', false);
    const none = switchUpdateChannel('stable');
    await vi.advanceTimersByTimeAsync(1000);
    expect(updateDialogState()).toMatchObject({ type: 'no-updates', message: 'No Stable build is available yet.' });
    expect(await none).toBe(false);

    bridge.answer('switch_update_channel', true).fail('plugin:process|restart', 'cannot exec');
    void switchUpdateChannel('nightly');
    await vi.advanceTimersByTimeAsync(1000);
    closeUpdateDialog(true);
    await vi.advanceTimersByTimeAsync(100);
    await settle();
    expect(updateDialogState()).toMatchObject({ show: true, type: 'error', title: 'Restart Failed' });
  });
});
