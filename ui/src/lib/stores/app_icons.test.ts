import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { ScriptedTransport, settle } from '$lib/testing/scripted_transport';
import { appIcons, type AppInfo } from './app_icons';

let bridge: ScriptedTransport;

beforeEach(() => {
  appIcons.reset();
  bridge = new ScriptedTransport().install();
  bridge
    .answer('load_type_apps', { work: ['Slack', 'Gone'] })
    .answer('scan_installed_apps', [{ name: 'Slack', bundle_id: 'com.slack.Slack' }])
    .answer('get_all_preset_app_names', {});
});

afterEach(() => {
  appIcons.reset();
  delete (globalThis as { __MURMURPAD__?: unknown }).__MURMURPAD__;
});

describe('application icons', () => {
  it('keeps the installed saved apps of a type and fills their icons in afterwards', async () => {
    bridge.answer('get_app_icon', ({ bundleId }: Record<string, unknown>) => `app_icons/${bundleId}.png`);
    await appIcons.init();
    await settle();
    expect(appIcons.getIconsForType('work')).toEqual([
      { id: 'com.slack.Slack', name: 'Slack', bundle_id: 'com.slack.Slack', icon_path: 'app_icons/com.slack.Slack.png', is_installed: true }
    ]);
  });

  // The picker saves while the icons of the list it replaced are still on their way.
  it('keeps a list chosen while the icons of the previous one load', async () => {
    let release: (path: string) => void = () => {};
    bridge.answer('get_app_icon', () => new Promise<string>((resolve) => (release = resolve)));
    await appIcons.init();
    const chosen: AppInfo[] = [{ id: 'org.gnome.Terminal', name: 'Terminal', bundle_id: 'org.gnome.Terminal', icon_path: 'app_icons/t.png', is_installed: true }];
    appIcons.updateIconsForType('work', chosen);
    release('app_icons/slack.png');
    await settle();
    expect(appIcons.getIconsForType('work')).toEqual(chosen);
  });
});
