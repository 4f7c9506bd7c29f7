// The application picker's logic: the installed applications with their icons, the search over
// them, and adding an application from a chosen `.desktop` file.
import { CommandBindings } from '$bindings';
import { invoke, unwrap } from '$lib/bridge';
import type { AppInfo } from './style_types';

export interface InstalledApp {
  name: string;
  bundle_id: string;
}

export const SEARCH_DELAY_MS = 500;
export const MAX_LISTED_APPS = 20;
const ICON_GROUP = 10;

export async function scanInstalledApps(): Promise<InstalledApp[]> {
  try {
    return unwrap(await CommandBindings.scanInstalledApps<InstalledApp[]>()) ?? [];
  } catch (error) {
    console.error('Failed to scan installed apps:', error);
    return [];
  }
}

export async function iconOf(bundleId: string): Promise<string | null> {
  try {
    return unwrap(await CommandBindings.getAppIcon<string | null>(bundleId)) || null;
  } catch {
    return null;
  }
}

// Asks for the icons ten applications at a time, publishing the map after each group, so the
// first rows show their icons before the whole list is through.
export async function loadIcons(
  apps: InstalledApp[],
  publish: (icons: Map<string, string | null>) => void,
  cancelled: () => boolean = () => false
): Promise<void> {
  const icons = new Map<string, string | null>();
  for (let start = 0; start < apps.length; start += ICON_GROUP) {
    const group = apps.slice(start, start + ICON_GROUP);
    const paths = await Promise.all(group.map((app) => iconOf(app.bundle_id)));
    if (cancelled()) return;
    group.forEach((app, i) => icons.set(app.bundle_id, paths[i]));
    publish(new Map(icons));
  }
}

// The installed applications matching the search (name or bundle id, any case) that are not
// selected yet, at most twenty.
export function visibleApps(installed: InstalledApp[], search: string, selected: AppInfo[]): InstalledApp[] {
  const wanted = search.trim().toLowerCase();
  const chosen = new Set(selected.map((app) => app.id));
  return installed
    .filter((app) => !chosen.has(app.bundle_id))
    .filter((app) => !wanted || app.name.toLowerCase().includes(wanted) || app.bundle_id.toLowerCase().includes(wanted))
    .slice(0, MAX_LISTED_APPS);
}

export function selectedEntry(app: InstalledApp, icon: string | null): AppInfo {
  return { id: app.bundle_id, bundle_id: app.bundle_id, name: app.name, icon_path: icon, is_installed: true };
}

// A debounced setter: the value takes effect `delay` ms after the last call.
export function debounced<T>(apply: (value: T) => void, delay = SEARCH_DELAY_MS) {
  let timer: ReturnType<typeof setTimeout> | undefined;
  return {
    set(value: T) {
      clearTimeout(timer);
      timer = setTimeout(() => apply(value), delay);
    },
    cancel() {
      clearTimeout(timer);
    }
  };
}

// Lets the user choose one application's `.desktop` file and reads it; null when the dialog is
// cancelled or the file names no application.
export async function browseForApp(): Promise<AppInfo | null> {
  const path = await invoke<string | null>('plugin:dialog|open', {
    options: {
      multiple: false,
      directory: false,
      defaultPath: '/usr/share/applications',
      filters: [{ name: 'Applications', extensions: ['desktop'] }]
    }
  });
  if (!path) return null;
  return unwrap(await CommandBindings.getAppFromPath<AppInfo | null>(path)) ?? null;
}
