// The hand-over between the style list and the style editor: which style is edited, whether it
// is new, and what the list shows after a save.
import { get } from 'svelte/store';
import { locale } from '$lib/i18n';
import { newStyle, withCodingDefaults, type StyleRecord } from './new_style';

export class StyleEditing {
  style = $state<StyleRecord | null>(null);
  isNew = $state(false);
  hasUnsavedChanges = $state(false);
  refreshKey = $state(0);
  savedStyle = $state<StyleRecord | null>(null);
  activeTypeId = $state('personal');

  select = (style: StyleRecord): void => {
    this.style = style;
    this.isNew = false;
  };

  create = async (typeId: string): Promise<void> => {
    const created = newStyle(typeId);
    this.style = created;
    this.isNew = true;
    if (typeId !== 'coding') return;
    try {
      const filled = await withCodingDefaults(created, get(locale) ?? 'en');
      // The user may have left or opened another style meanwhile.
      if (this.style?.id === created.id) this.style = filled;
    } catch (error) {
      console.error('Failed to load the default coding prompt:', error);
    }
  };

  back = (): void => {
    this.hasUnsavedChanges = false;
    this.style = null;
    this.isNew = false;
  };

  save = (saved: StyleRecord): void => {
    this.savedStyle = saved;
    this.style = null;
    this.isNew = false;
    this.refreshKey += 1;
  };
}
