// The main page reports changes of the selected model, input language and interface language;
// the first value after start is only remembered.
import { configStore } from '$lib/stores/config_store';
import { trackInputLanguageChanged, trackModelChanged, trackUiLanguageChanged } from '$lib/analytics';

export function trackConfigurationChanges(): () => void {
  const last = { model: '', input: '', ui: '' };
  let loaded = false;
  return configStore.subscribe((state) => {
    if (state.isLoading.initial && !loaded) return;
    loaded = true;
    const changes: [keyof typeof last, string, string, (a: string, b: string) => void][] = [
      ['model', state.selectedModel, 'model', trackModelChanged],
      ['input', state.selectedInputLanguage, 'input language', trackInputLanguageChanged],
      ['ui', state.selectedUiLanguage, 'UI language', trackUiLanguageChanged]
    ];
    for (const [field, value, label, track] of changes) {
      const previous = last[field];
      last[field] = value;
      if (!previous || previous === value) continue;
      console.log(`📊 Tracking ${label} change from`, previous, 'to', value);
      track(previous, value);
    }
  });
}
