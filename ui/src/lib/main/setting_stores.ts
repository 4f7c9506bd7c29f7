// The boolean settings of the settings dialog's tabs, created once per page so that their values
// survive closing the dialog.
import { BooleanSettingStore } from '$lib/stores/boolean_setting';

export const PAGE_BOOLEAN_SETTINGS = [
  ['mute_when_dictating', true],
  ['beep_sounds', true],
  ['retain_microphone_permission', true],
  ['local_preview', true],
  ['auto_release_local_model_memory', false],
  ['disable_clipboard', false],
  ['restore_clipboard', true],
  ['auto_start', false],
  ['monochrome_tray_icon', false],
  ['capslock_led_indicator', true],
  ['analytics', true],
  ['crash_artifacts', true],
  ['windows_minidumps', false]
] as const;

export type PageBooleanSetting = (typeof PAGE_BOOLEAN_SETTINGS)[number][0];

export type PageSettingStores = Record<PageBooleanSetting, BooleanSettingStore>;

export function createPageSettingStores(): PageSettingStores {
  return Object.fromEntries(
    PAGE_BOOLEAN_SETTINGS.map(([name, fallback]) => [name, new BooleanSettingStore(name, fallback)])
  ) as PageSettingStores;
}
