// Opens a page in the system browser. A failure is logged and otherwise ignored.
import { invoke } from '$lib/bridge';

export async function openExternalUrl(url: string): Promise<void> {
  try {
    await invoke('plugin:opener|open_url', { url });
  } catch (error) {
    console.error('Failed to open external link', error);
  }
}
