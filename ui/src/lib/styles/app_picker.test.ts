import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Rejection, ScriptedTransport } from '$lib/testing/scripted_transport';
import { browseForApp, debounced, loadIcons, MAX_LISTED_APPS, visibleApps, type InstalledApp } from './app_picker';
import { iconUrl } from './app_icon';
import { iconStackLayout } from './icon_stack';
import type { AppInfo } from './style_types';

let bridge: ScriptedTransport;

beforeEach(() => {
  bridge = new ScriptedTransport().install();
});

afterEach(() => {
  vi.useRealTimers();
  delete (globalThis as { __MURMURPAD__?: unknown }).__MURMURPAD__;
});

const installed = (count: number): InstalledApp[] =>
  Array.from({ length: count }, (_, i) => ({ name: `App ${String(i).padStart(2, '0')}`, bundle_id: `org.example.app${i}` }));
const entry = (id: string): AppInfo => ({ id, bundle_id: id, name: id, icon_path: null, is_installed: true });

describe('the installed-application list', () => {
  it('shows at most twenty unselected applications matching name or bundle id in any case', () => {
    const apps = [...installed(30), { name: 'Firefox', bundle_id: 'org.mozilla.firefox' }];
    expect(visibleApps(apps, '', [])).toHaveLength(MAX_LISTED_APPS);
    expect(visibleApps(apps, 'a', []).length).toBe(MAX_LISTED_APPS);
    expect(visibleApps(apps, ' FIRE ', []).map((app) => app.name)).toEqual(['Firefox']);
    expect(visibleApps(apps, 'MOZILLA', []).map((app) => app.name)).toEqual(['Firefox']);
    expect(visibleApps(apps, 'firefox', [entry('org.mozilla.firefox')])).toEqual([]);
    expect(visibleApps(apps, 'app 0', [entry('org.example.app0')]).map((app) => app.bundle_id)).not.toContain('org.example.app0');
  });

  it('applies the search 500 ms after the last keystroke', () => {
    vi.useFakeTimers();
    const applied: string[] = [];
    const search = debounced<string>((value) => applied.push(value));
    search.set('f');
    vi.advanceTimersByTime(400);
    search.set('fi');
    vi.advanceTimersByTime(499);
    expect(applied).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(applied).toEqual(['fi']);
  });

  it('asks for icons ten at a time, publishing after each group, a failure counting as none', async () => {
    bridge.answer('get_app_icon', ({ bundleId }: Record<string, unknown>) =>
      bundleId === 'org.example.app3' ? new Rejection('Application not found: x') : `app_icons/${bundleId}.png`
    );
    const published: number[] = [];
    let last = new Map<string, string | null>();
    await loadIcons(installed(23), (icons) => {
      published.push(icons.size);
      last = icons;
    });
    expect(published).toEqual([10, 20, 23]);
    expect(last.get('org.example.app3')).toBeNull();
    expect(last.get('org.example.app22')).toBe('app_icons/org.example.app22.png');
  });
});

describe('browsing for an application', () => {
  it('opens one .desktop file from the system applications and reads it', async () => {
    const app = entry('firefox');
    bridge.answer('plugin:dialog|open', '/usr/share/applications/firefox.desktop').answer('get_app_from_path', app);
    expect(await browseForApp()).toEqual(app);
    expect(bridge.callsOf('plugin:dialog|open')).toEqual([
      {
        options: {
          multiple: false,
          directory: false,
          defaultPath: '/usr/share/applications',
          filters: [{ name: 'Applications', extensions: ['desktop'] }]
        }
      }
    ]);
    expect(bridge.callsOf('get_app_from_path')).toEqual([{ path: '/usr/share/applications/firefox.desktop' }]);
  });

  it('adds nothing when the dialog is cancelled', async () => {
    bridge.answer('plugin:dialog|open', null);
    expect(await browseForApp()).toBeNull();
    expect(bridge.callsOf('get_app_from_path')).toEqual([]);
  });
});

describe('icons', () => {
  it.each([
    [6, 4, 3, 3],
    [4, 4, 4, 0],
    [5, 4, 3, 2],
    [0, 4, 0, 0]
  ])('%i applications in %i slots show %i icons and +%i', (count, slots, shown, overflow) => {
    const layout = iconStackLayout(installed(count).map((app) => entry(app.bundle_id)), slots, 28);
    expect(layout.shown).toHaveLength(shown);
    expect(layout.overflow).toBe(overflow);
    expect(layout.overlap).toBe(8);
  });

  it('joins the data directory and the icon path with one slash and escapes the names', () => {
    expect(iconUrl('/home/u/.local/share/app/', '/app_icons/Visual Studio Code#1.png')).toBe(
      'murmurpad-icon://localhost/home/u/.local/share/app/app_icons/Visual%20Studio%20Code%231.png'
    );
  });
});
