// The page's on/off settings as reactive values for the settings dialog's two-way bindings: each
// value follows its store (loads, saves, changes from elsewhere), and writing one saves it.
import { PAGE_BOOLEAN_SETTINGS, type PageBooleanSetting, type PageSettingStores } from './setting_stores';

export class PageSettingValues {
  values = $state(Object.fromEntries(PAGE_BOOLEAN_SETTINGS) as Record<PageBooleanSetting, boolean>);
  private readonly unsubscribers: (() => void)[] = [];

  constructor(private readonly stores: PageSettingStores) {
    for (const [name] of PAGE_BOOLEAN_SETTINGS) {
      this.unsubscribers.push(stores[name].subscribe((state) => (this.values[name] = state.value)));
    }
  }

  set(name: PageBooleanSetting, value: boolean): void {
    this.stores[name].value = value;
  }

  dispose(): void {
    this.unsubscribers.splice(0).forEach((unsubscribe) => unsubscribe());
  }
}
