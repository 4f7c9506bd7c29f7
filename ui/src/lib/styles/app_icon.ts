// Where an application icon is read from: the shell serves icons of the application-data
// directory's app_icons/ through its own URL scheme, nothing else.
import { invoke } from '$lib/bridge';

export const ICON_SCHEME = 'murmurpad-icon';

let dataDir: Promise<string | null> | null = null;

// The application-data directory, asked once per page.
export function appDataDir(): Promise<string | null> {
  dataDir ??= invoke<string>('plugin:path|resolve_directory', { directory: 'AppData' }).catch((error) => {
    console.error('Failed to resolve the app data directory:', error);
    dataDir = null;
    return null;
  });
  return dataDir;
}

// The directory and the relative path joined by exactly one "/", as an icon-scheme URL.
export function iconUrl(directory: string, relativePath: string): string {
  const path = `${directory.replace(/\/+$/, '')}/${relativePath.replace(/^\/+/, '')}`;
  return `${ICON_SCHEME}://localhost${path.split('/').map(encodeURIComponent).join('/')}`;
}
