// The applications of each style type with their icons, loaded in two phases: the lists first,
// the icons afterwards in the background.
import { derived, get, writable } from 'svelte/store';
import { CommandBindings } from '$bindings';
import { unwrap } from '$lib/bridge';

export const STYLE_TYPES = ['personal', 'work', 'coding', 'email', 'other'] as const;
export type StyleType = (typeof STYLE_TYPES)[number];

export interface AppInfo {
  id: string;
  name: string;
  bundle_id: string;
  icon_path: string | null;
  is_installed: boolean;
}

export interface AppIconsState {
  byType: Record<StyleType, AppInfo[]>;
  loading: boolean;
  initialized: boolean;
  error: string | null;
}

const empty = (): AppIconsState => ({
  byType: { personal: [], work: [], coding: [], email: [], other: [] },
  loading: false,
  initialized: false,
  error: null
});

async function readOr<T>(call: () => Promise<import('$lib/bridge').CommandResult<T>>, fallback: T): Promise<T> {
  try {
    return unwrap(await call()) ?? fallback;
  } catch {
    return fallback;
  }
}

function createAppIconsStore() {
  const store = writable<AppIconsState>(empty());
  let running: Promise<void> | null = null;

  async function loadIcons(): Promise<void> {
    for (const type of STYLE_TYPES) {
      const entries = get(store).byType[type];
      if (!entries.some((entry) => !entry.icon_path)) continue;
      const icons = await Promise.all(
        entries.map(async (entry) => {
          try {
            const path = unwrap(await CommandBindings.getAppIcon<string | null>(entry.bundle_id));
            return path || entry.icon_path;
          } catch (error) {
            console.debug(`No icon for ${entry.bundle_id}:`, error);
            return entry.icon_path;
          }
        })
      );
      // A list the user chose meanwhile (the picker) is newer than the icons of this one.
      store.update((s) =>
        s.byType[type] !== entries
          ? s
          : { ...s, byType: { ...s.byType, [type]: entries.map((entry, i) => ({ ...entry, icon_path: icons[i] ?? null })) } }
      );
    }
  }

  async function load(): Promise<void> {
    store.update((s) => ({ ...s, loading: true }));
    try {
      const saved = await readOr(() => CommandBindings.loadTypeApps<Record<string, string[]>>(), {});
      const installed = await readOr(
        () => CommandBindings.scanInstalledApps<{ name: string; bundle_id?: string; id?: string }[] | null>(),
        null
      );
      const byName = new Map((installed ?? []).map((app) => [app.name.toLowerCase(), app]));
      const presets = await readOr(() => CommandBindings.getAllPresetAppNames<Record<string, AppInfo[]>>(), {});
      const byType = empty().byType;
      for (const type of STYLE_TYPES) {
        const names = saved[type] ?? [];
        if (names.length > 0) {
          byType[type] = names.flatMap((name) => {
            const app = byName.get(name.toLowerCase());
            if (!app) return [];
            const bundle = app.bundle_id ?? app.id ?? name;
            return [{ id: bundle, name, bundle_id: bundle, icon_path: null, is_installed: true }];
          });
        } else {
          byType[type] = presets[type] ?? [];
        }
      }
      store.set({ byType, loading: false, initialized: true, error: null });
      void loadIcons();
    } catch (error) {
      store.update((s) => ({ ...s, loading: false, initialized: true, error: String(error) }));
    }
  }

  function init(): Promise<void> {
    if (get(store).initialized && !get(store).error) return Promise.resolve();
    running ??= load().finally(() => (running = null));
    return running;
  }

  return {
    subscribe: store.subscribe,
    loading: derived(store, ($s) => $s.loading),
    initialized: derived(store, ($s) => $s.initialized),
    init,
    reload: () => {
      running = null;
      store.update((s) => ({ ...s, initialized: false }));
      return init();
    },
    reset: () => {
      running = null;
      store.set(empty());
    },
    getIconsForType: (type: StyleType) => get(store).byType[type],
    updateIconsForType: (type: StyleType, entries: AppInfo[]) =>
      store.update((s) => ({ ...s, byType: { ...s.byType, [type]: entries } }))
  };
}

export const appIcons = createAppIconsStore();
