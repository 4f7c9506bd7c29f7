// Where the update dialogs send the user in the browser.
import { invoke } from '$lib/bridge';

export const PRODUCT_WEBSITE_URL = 'https://murmurpad.app';
export const RELEASES_PAGE_URL = 'https://github.com/murmurpad/murmurpad-releases/releases';

export async function openInBrowser(url: string): Promise<void> {
  try {
    await invoke('plugin:opener|open_url', { url });
  } catch (error) {
    console.error('[UPDATE] Failed to open', url, error);
  }
}
