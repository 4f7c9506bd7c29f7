// The styles page's loading and its two edits (default style, deleting), apart from the view so
// that they can be tested without a DOM.
import { CommandBindings } from '$bindings';
import { unwrap } from '$lib/bridge';
import { FALLBACK_DEFAULT_STYLE, isStyleType, styleLimit, type Style, type StyleTypeInfo } from './style_types';

export interface StylesPageData {
  types: StyleTypeInfo[];
  defaults: Record<string, string | null>;
  styles: Style[];
  error: string | null;
}

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

// Types, their defaults and every style. An error answer stops where it happened: without types
// nothing is shown; without styles the types and their defaults still are. `startIcons` runs
// once the types are known (the icon store loads in the background).
export async function loadStylesPage(
  uiLanguage: string | null,
  previous: Record<string, string | null>,
  startIcons: () => void
): Promise<StylesPageData> {
  const data: StylesPageData = { types: [], defaults: { ...previous }, styles: [], error: null };
  try {
    const types = await CommandBindings.getStyleTypes<StyleTypeInfo[]>();
    if (types.status === 'error') return { ...data, error: String(types.error) };
    data.types = types.data ?? [];
    for (const type of data.types) data.defaults[type.id] = type.default_style_id ?? data.defaults[type.id] ?? null;
    startIcons();
    const styles = await CommandBindings.getAllStyles<Style[]>(uiLanguage);
    if (styles.status === 'error') return { ...data, error: String(styles.error) };
    data.styles = styles.data ?? [];
    for (const type of data.types) {
      if (!data.defaults[type.id] && isStyleType(type.id)) data.defaults[type.id] = FALLBACK_DEFAULT_STYLE[type.id];
    }
    return data;
  } catch (error) {
    return { ...data, error: errorText(error) };
  }
}

// The list with the editor's last saved style in its place, or appended when it is new.
export function withSavedStyle(styles: Style[], saved: Style | null | undefined): Style[] {
  if (!saved) return styles;
  return styles.some((style) => style.id === saved.id)
    ? styles.map((style) => (style.id === saved.id ? saved : style))
    : [...styles, saved];
}

export function stylesOfType(styles: Style[], typeId: string): Style[] {
  return styles.filter((style) => style.type_id === typeId).sort((a, b) => a.order - b.order);
}

export function canAddStyle(styles: Style[], typeId: string): boolean {
  return stylesOfType(styles, typeId).length < styleLimit(typeId);
}

// Makes `styleId` the type's default at once and stores it; a refusal puts the previous default
// back, except when the back end has no such command (then the page keeps the choice it shows).
export async function makeDefaultStyle(
  defaults: Record<string, string | null>,
  typeId: string,
  styleId: string,
  apply: (defaults: Record<string, string | null>) => void
): Promise<void> {
  if (defaults[typeId] === styleId) return;
  const previous = defaults[typeId] ?? null;
  apply({ ...defaults, [typeId]: styleId });
  let failure: string | null = null;
  try {
    const answer = await CommandBindings.setDefaultStyle(typeId, styleId);
    if (answer.status === 'error') failure = String(answer.error);
  } catch (error) {
    failure = errorText(error);
  }
  if (failure === null) return;
  console.error('Failed to set default style:', failure);
  if (failure.toLowerCase().includes('command set_default_style not found')) return;
  apply({ ...defaults, [typeId]: previous });
}

// Deletes a user style; answers whether it is gone. Built-in styles are never deleted.
export async function deleteUserStyle(style: Style): Promise<boolean> {
  if (style.is_builtin) return false;
  try {
    unwrap(await CommandBindings.deleteStyle(style.id));
    return true;
  } catch (error) {
    console.error('Failed to delete style:', error);
    return false;
  }
}

// Stores a type's applications chosen in the picker; failures are logged.
export async function saveTypeApps(typeId: string, names: string[]): Promise<void> {
  try {
    unwrap(await CommandBindings.saveTypeApps(typeId, names));
  } catch (error) {
    console.error('Failed to save type apps:', error);
  }
}
