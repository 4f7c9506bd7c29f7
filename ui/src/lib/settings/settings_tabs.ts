// The tabs of the settings dialog and their titles.
import { translate } from '$lib/i18n';

export type SettingsTab = 'general' | 'system' | 'privacy';

const TITLE_KEYS: Record<SettingsTab, string> = {
  general: 'general.title',
  system: 'system.title',
  privacy: 'permissions.title'
};

export function settingsTabTitle(tab: SettingsTab): string {
  const key = TITLE_KEYS[tab];
  const text = translate(key);
  return text && text !== key ? text : tab.charAt(0).toUpperCase() + tab.slice(1);
}
