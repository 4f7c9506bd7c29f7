// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { ScriptedTransport, settle } from '$lib/testing/scripted_transport';
import { resetUpdateDialogForTests } from './update_dialog';
import SettingsSidebar from './SettingsSidebar.svelte';

afterEach(() => {
  resetUpdateDialogForTests();
  document.body.innerHTML = '';
  delete (globalThis as { __MURMURPAD__?: unknown }).__MURMURPAD__;
});

describe('the settings sidebar', () => {
  it('names the nightly channel and offers the switch to stable, whatever version runs', async () => {
    const bridge = new ScriptedTransport()
      .answer('get_app_version', '1.8.7')
      .answer('check_for_updates_silent', false)
      .answer('switch_update_channel', false);
    bridge.install();
    const host = document.createElement('div');
    document.body.append(host);
    const view = mount(SettingsSidebar, { target: host, props: { appVersion: '1.8.7' } });
    await settle();
    flushSync();
    const badge = host.querySelector('[data-channel-badge]') as HTMLButtonElement;
    expect(badge.textContent).toBe('Nightly');
    expect(badge.title).toBe('Switch to Stable?');

    badge.click();
    flushSync();
    expect(document.body.textContent).toContain(
      'This will download and install the Stable build. Murmurpad will restart to finish the switch.'
    );
    const confirm = [...document.body.querySelectorAll('button')].find((button) => button.textContent?.trim() === 'Switch and Install');
    confirm!.click();
    await settle();
    expect(bridge.callsOf('switch_update_channel')).toEqual([{ channel: 'stable' }]);
    unmount(view);
  });
});
