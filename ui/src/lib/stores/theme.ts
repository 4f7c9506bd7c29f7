// The light or dark theme, kept in local storage (shared by both windows) and followed by the
// native window.
import { get, writable } from 'svelte/store';
import { CommandBindings } from '$bindings';

export type Theme = 'light' | 'dark';

export const THEME_KEY = 'theme';

export function readStoredTheme(): Theme {
  try {
    return localStorage.getItem(THEME_KEY) === 'dark' ? 'dark' : 'light';
  } catch {
    return 'light';
  }
}

function applyTheme(value: Theme): void {
  document.documentElement.classList.toggle('dark', value === 'dark');
  try {
    localStorage.setItem(THEME_KEY, value);
  } catch (error) {
    console.debug('Failed to store theme:', error);
  }
  CommandBindings.setWindowTheme(value)
    .then((answer) => {
      if (answer.status === 'error') console.debug('Failed to sync window theme:', answer.error);
    })
    .catch((error: unknown) => console.debug('Failed to sync window theme:', error));
}

function createThemeStore() {
  const theme = writable<Theme>(typeof localStorage === 'undefined' ? 'light' : readStoredTheme());

  return {
    theme: { subscribe: theme.subscribe },
    // Run when the root layout mounts: the stored value again, applied.
    mount(): void {
      const stored = readStoredTheme();
      theme.set(stored);
      applyTheme(stored);
    },
    setTheme(value: Theme): void {
      theme.set(value);
      applyTheme(value);
    },
    toggleTheme(): void {
      const next: Theme = get(theme) === 'dark' ? 'light' : 'dark';
      theme.set(next);
      applyTheme(next);
    },
    // Another window of the same origin wrote the theme.
    follow(value: string | null): void {
      const next: Theme = value === 'dark' ? 'dark' : 'light';
      theme.set(next);
      document.documentElement.classList.toggle('dark', next === 'dark');
    }
  };
}

export const themeStore = createThemeStore();
