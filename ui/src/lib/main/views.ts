// The main window's views, the sidebar's entries and the guard that keeps unsaved style edits.

export const VIEW_IDS = ['home', 'vocabulary', 'styles', 'transcribe-file', 'notes', 'models'] as const;
export type ViewId = (typeof VIEW_IDS)[number];

export type SettingsTab = 'general' | 'system' | 'privacy';

export type ModelsFilter = 'local' | 'api';

export interface SidebarEntry {
  view: ViewId;
  labelKey: string;
}

// The upper block, in display order; "models" stands apart in the bottom block.
export const MAIN_ENTRIES: readonly SidebarEntry[] = [
  { view: 'home', labelKey: 'navigation.home' },
  { view: 'vocabulary', labelKey: 'navigation.vocabulary' },
  { view: 'styles', labelKey: 'navigation.styles' },
  { view: 'transcribe-file', labelKey: 'navigation.transcribeFile' },
  { view: 'notes', labelKey: 'navigation.notes' }
];

export const MODELS_ENTRY: SidebarEntry = { view: 'models', labelKey: 'general.modelsAndAudio' };

// Leaving the style editor with unsaved changes is held for a confirmation; every other switch
// happens at once.
export function mustConfirmSwitch(current: ViewId, target: ViewId, hasUnsavedChanges: boolean): boolean {
  return hasUnsavedChanges && current === 'styles' && target !== 'styles';
}
