// What the root layout of each window does when it mounts: start the texts and the analytics,
// preload the application icons and look up the first view's fonts (main window), and follow the
// back-end events that keep both windows in step.
import { PageListeners } from '$lib/bridge';
import { changeLanguage, initializeI18n } from '$lib/i18n';
import { initializeAnalytics } from '$lib/analytics';
import { MAIN_PAGE_TYPE, warmFonts } from '$lib/font_warmup';
import { appIcons } from '$lib/stores/app_icons';
import { configStore, type ConfigStore } from '$lib/stores/config_store';
import { showSystemNotification } from '$lib/notifications';

type Payload = Record<string, unknown> | null | undefined;

export function isBubblePath(path: string): boolean {
  return path === '/bubble';
}

// Registers the five events of the root layout on `listeners`, in their order.
export async function followBackendEvents(listeners: PageListeners, config: ConfigStore = configStore): Promise<void> {
  await listeners.add<Payload>('show-notification', ({ payload }) => {
    void showSystemNotification(String(payload?.title ?? ''), String(payload?.body ?? ''));
  });
  await listeners.add<Payload>('input-language-changed', ({ payload }) => {
    console.log('📡 Received input language change from tray menu:', payload?.language);
    if (typeof payload?.language === 'string') config.updateInputLanguage(payload.language);
  });
  await listeners.add<Payload>('target-language-changed', ({ payload }) => {
    console.log('🎯 Received target language change from tray menu:', payload?.language);
    if (typeof payload?.language === 'string') config.updateTargetLanguage(payload.language);
  });
  await listeners.add<Payload>('provider-changed', ({ payload }) => {
    console.log('🔁 Received provider change from tray menu:', payload?.provider);
    if (typeof payload?.provider === 'string') {
      void config.updateProvider(payload.provider, { skipLocalPrepare: payload.skipLocalPrepare === true });
    }
  });
  await listeners.add<Payload>('ui-language-changed', ({ payload }) => {
    const language = payload?.language;
    if (typeof language !== 'string') return;
    void changeLanguage(language, false).then(() => config.updateUiLanguage(language));
  });
}

// The mount steps in order; answers once the page may show (the ready flag).
export async function startRootLayout(isBubble: boolean, listeners: PageListeners): Promise<void> {
  try {
    await initializeI18n();
    console.log('✅ i18n initialized successfully');
  } catch (error) {
    console.error('Failed to initialize i18n:', error);
  }
  // The document's language is set by now, and the fonts looked up meanwhile are the page's own.
  const stopWarming = isBubble ? () => {} : warmFonts(MAIN_PAGE_TYPE);
  try {
    await initializeAnalytics();
    console.log('✅ Analytics initialized successfully');
  } catch (error) {
    console.error('Failed to initialize analytics:', error);
  }
  if (!isBubble) void appIcons.init().then(() => console.log('✅ App icons preloaded'));
  await followBackendEvents(listeners);
  await new Promise((resolve) => setTimeout(resolve, isBubble ? 0 : 100));
  // What is left is looked up by the page's own first render.
  stopWarming();
}
