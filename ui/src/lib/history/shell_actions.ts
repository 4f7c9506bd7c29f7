// The desktop facilities the home view uses: the system browser, the file manager, the save
// dialog and the clipboard.
import { invoke } from '$lib/bridge';

export function openUrl(url: string): Promise<void> {
  return invoke<void>('plugin:opener|open_url', { url });
}

export function revealItem(path: string): Promise<void> {
  return invoke<void>('plugin:opener|reveal_item_in_dir', { paths: [path] });
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

// The chosen path, or null when the user cancelled.
export async function chooseSavePath(defaultPath: string, filters: FileFilter[]): Promise<string | null> {
  const path = await invoke<string | null>('plugin:dialog|save', { options: { defaultPath, filters } });
  return typeof path === 'string' && path ? path : null;
}

export function writeClipboard(text: string): Promise<void> {
  return navigator.clipboard.writeText(text);
}
