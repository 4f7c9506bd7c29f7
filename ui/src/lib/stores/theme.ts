// The light or dark theme, kept in local storage (shared by both windows) and followed by the
// native window. Until the user picks one, the theme is the desktop's: the window tells the page
// the desktop's preference (prefers-color-scheme), and the page follows it as it changes.
import { get, writable } from 'svelte/store';
import { CommandBindings } from '$bindings';

export type Theme = 'light' | 'dark';
export type ThemeChoice = Theme | 'system';

export const THEME_KEY = 'theme';

const DESKTOP_PREFERS_DARK = '(prefers-color-scheme: dark)';

export function readStoredTheme(): ThemeChoice {
  try {
    const stored = localStorage.getItem(THEME_KEY);
    return stored === 'dark' || stored === 'light' ? stored : 'system';
  } catch {
    return 'system';
  }
}

function desktopTheme(): Theme {
  return typeof matchMedia === 'function' && matchMedia(DESKTOP_PREFERS_DARK).matches ? 'dark' : 'light';
}

export function shownTheme(choice: ThemeChoice): Theme {
  return choice === 'system' ? desktopTheme() : choice;
}

function applyTheme(choice: ThemeChoice): void {
  document.documentElement.classList.toggle('dark', shownTheme(choice) === 'dark');
  try {
    if (choice === 'system') localStorage.removeItem(THEME_KEY);
    else localStorage.setItem(THEME_KEY, choice);
  } catch (error) {
    console.debug('Failed to store theme:', error);
  }
  CommandBindings.setWindowTheme(choice)
    .then((answer) => {
      if (answer.status === 'error') console.debug('Failed to sync window theme:', answer.error);
    })
    .catch((error: unknown) => console.debug('Failed to sync window theme:', error));
}

function createThemeStore() {
  const initial: ThemeChoice = typeof localStorage === 'undefined' ? 'system' : readStoredTheme();
  let choice: ThemeChoice = initial;
  // The theme shown: the choice, or the desktop's while there is none.
  const theme = writable<Theme>(typeof document === 'undefined' ? 'light' : shownTheme(initial));
  const chosen = writable<ThemeChoice>(initial);

  const show = () => {
    const shown = shownTheme(choice);
    theme.set(shown);
    document.documentElement.classList.toggle('dark', shown === 'dark');
  };
  let desktopWatch: MediaQueryList | null = null;
  const watchDesktop = () => {
    if (desktopWatch || typeof matchMedia !== 'function') return;
    desktopWatch = matchMedia(DESKTOP_PREFERS_DARK);
    desktopWatch.addEventListener('change', () => {
      if (choice === 'system') show();
    });
  };

  const choose = (next: ThemeChoice) => {
    choice = next;
    chosen.set(next);
    theme.set(shownTheme(next));
    applyTheme(next);
  };

  return {
    theme: { subscribe: theme.subscribe },
    // What the user chose: a theme, or the desktop's ("system").
    choice: { subscribe: chosen.subscribe },
    // Run when the root layout mounts: the stored value again, applied.
    mount(): void {
      watchDesktop();
      choose(readStoredTheme());
    },
    setTheme(value: ThemeChoice): void {
      choose(value);
    },
    toggleTheme(): void {
      choose(get(theme) === 'dark' ? 'light' : 'dark');
    },
    // Another window of the same origin wrote the theme.
    follow(value: string | null): void {
      choice = value === 'dark' || value === 'light' ? value : 'system';
      chosen.set(choice);
      show();
    }
  };
}

export const themeStore = createThemeStore();
