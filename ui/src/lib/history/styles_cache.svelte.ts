// The styles the record menu offers and names: all styles at mount, single ones for records whose
// style is not among them (each asked once), and the style types shared by all who ask.
import { CommandBindings } from '$bindings';
import { unwrap } from '$lib/bridge';
import type { StyleInfo, StyleType, TypeApps } from './style_apply';

let sharedTypes: Promise<StyleType[]> | null = null;

export function loadStyleTypes(): Promise<StyleType[]> {
  sharedTypes ??= CommandBindings.getStyleTypes<StyleType[]>()
    .then((answer) => unwrap(answer) ?? [])
    .catch((error: unknown) => {
      sharedTypes = null;
      throw error;
    });
  return sharedTypes;
}

export function forgetStyleTypesForTests(): void {
  sharedTypes = null;
}

export async function loadTypeApps(): Promise<TypeApps> {
  return unwrap(await CommandBindings.loadTypeApps<TypeApps>()) ?? {};
}

export class StylesCache {
  styles = $state<StyleInfo[]>([]);
  types = $state<StyleType[]>([]);
  private asked = new Set<string>();

  constructor(private readonly uiLanguage: () => string | null | undefined) {}

  async loadAll(): Promise<void> {
    try {
      this.styles = unwrap(await CommandBindings.getAllStyles<StyleInfo[]>(this.uiLanguage())) ?? [];
    } catch (error) {
      console.error('Failed to load styles:', error);
    }
    try {
      this.types = await loadStyleTypes();
    } catch (error) {
      console.error('Failed to load style types:', error);
    }
  }

  byId(id: string | null | undefined): StyleInfo | undefined {
    return id ? this.styles.find((style) => style.id === id) : undefined;
  }

  // Asks for the styles of these ids that are not loaded, in flight or failed before.
  async ensure(ids: Iterable<string | null | undefined>): Promise<void> {
    const missing = [...new Set(ids)].filter(
      (id): id is string => !!id && !this.byId(id) && !this.asked.has(id)
    );
    await Promise.all(
      missing.map(async (id) => {
        this.asked.add(id);
        try {
          const style = unwrap(await CommandBindings.getStyle<StyleInfo>(id, this.uiLanguage()));
          if (style && !this.byId(style.id)) this.styles = [...this.styles, style];
        } catch (error) {
          console.error(`Failed to load style ${id}:`, error);
        }
      })
    );
  }
}
