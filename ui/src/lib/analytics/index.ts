// The pages' own usage events: each goes to PostHog through the browser client of this window
// and, as its GA4 twin, through the back end's tracking commands. Every sender swallows its
// failures; the page never waits on analytics.
import type { PostHog } from 'posthog-js/no-external';
import { CommandBindings } from '$bindings';
import { analyticsSettings, osInfo } from '$lib/bridge';
import { redactSensitiveText } from './redact';

export type Source = 'ui' | 'tray' | 'system';
type Properties = Record<string, unknown>;

const DISABLED_KEY = 'analytics_disabled';

let started = false;
// The client's code is loaded only by a window that starts it: a build without a key never
// parses it.
let posthog: PostHog;
let platformProperties: Properties | null | undefined;

function readPlatformProperties(): Properties | null {
  if (platformProperties !== undefined) return platformProperties;
  const os = osInfo();
  const platform = os?.platform || 'unknown';
  const arch = os?.arch || 'unknown';
  platformProperties = os
    ? { platform, arch, platform_code: `${platform}_${arch}` }
    : { platform: 'unknown', arch: 'unknown', platform_code: 'unknown' };
  return platformProperties;
}

async function analyticsSettingEnabled(): Promise<boolean> {
  try {
    const answer = await CommandBindings.getBooleanSetting<boolean | null>('analytics');
    if (answer.status === 'ok') return answer.data !== false;
    return true;
  } catch {
    console.log('📊 Could not check analytics setting, defaulting to enabled');
    return true;
  }
}

// Starts this window's client unless the user or the build keeps it off.
export async function initializeAnalytics(): Promise<void> {
  if (typeof window === 'undefined' || started) return;
  if (localStorage.getItem(DISABLED_KEY) === 'true') {
    console.log('📊 Analytics disabled locally - skipping PostHog initialization');
    return;
  }
  if (!(await analyticsSettingEnabled())) {
    console.log('📊 Analytics disabled by backend setting - skipping PostHog initialization');
    return;
  }
  const { posthogKey, posthogHost } = analyticsSettings();
  if (!posthogKey || !posthogHost) return;
  try {
    readPlatformProperties();
    posthog = (await import('posthog-js/no-external')).default;
    posthog.init(posthogKey, {
      api_host: posthogHost,
      person_profiles: 'identified_only',
      persistence: 'localStorage',
      autocapture: false,
      capture_pageview: false,
      capture_pageleave: false,
      disable_session_recording: true,
      disable_surveys: true,
      disable_scroll_properties: true,
      capture_performance: false,
      capture_dead_clicks: false,
      advanced_disable_flags: true,
      disable_external_dependency_loading: true
    });
    // The setting is on: an earlier opt-out of this client no longer holds.
    if (posthog.has_opted_out_capturing()) posthog.opt_in_capturing({ captureEventName: false });
    started = true;
    console.log('📊 PostHog analytics initialized');
  } catch (error) {
    console.debug('PostHog initialization failed:', error);
  }
}

// Stops this window's client at once when the user turns analytics off.
export function followAnalyticsSetting(enabled: boolean): void {
  if (!started) return;
  try {
    if (enabled) posthog.opt_in_capturing({ captureEventName: false });
    else posthog.opt_out_capturing();
  } catch (error) {
    console.debug('PostHog opt-out failed:', error);
  }
}

export function analyticsStarted(): boolean {
  return started;
}

function capture(event: string, properties: Properties): void {
  if (!started) return;
  try {
    if (posthog.has_opted_out_capturing()) return;
    const platform = readPlatformProperties();
    posthog.capture(event, platform ? { ...properties, ...platform } : properties);
  } catch (error) {
    console.debug(`PostHog event ${event} failed:`, error);
  }
}

function twin(send: () => Promise<unknown>): void {
  try {
    send().catch((error: unknown) => console.debug('GA4 event failed:', error));
  } catch (error) {
    console.debug('GA4 event failed:', error);
  }
}

export function trackModelChanged(oldModel: string, newModel: string): void {
  capture('model changed', { old_model: oldModel, new_model: newModel });
  twin(() => CommandBindings.ga4TrackModelChanged(oldModel, newModel));
}

export function trackInputLanguageChanged(oldLanguage: string, newLanguage: string): void {
  capture('input language changed', { old_language: oldLanguage, new_language: newLanguage });
  twin(() => CommandBindings.ga4TrackInputLanguageChanged(oldLanguage, newLanguage));
}

export function trackUiLanguageChanged(oldLanguage: string, newLanguage: string): void {
  capture('ui language changed', { old_language: oldLanguage, new_language: newLanguage });
  twin(() => CommandBindings.ga4TrackUiLanguageChanged(oldLanguage, newLanguage));
}

export function trackSettingsOpened(): void {
  capture('settings opened', {});
  twin(() => CommandBindings.ga4TrackSettingsOpened());
}

export function trackAnalyticsToggled(enabled: boolean): void {
  capture('analytics toggled', { enabled });
  twin(() => CommandBindings.ga4TrackAnalyticsToggled(enabled));
}

export function trackProviderChanged(oldProvider: string | null, newProvider: string, source: Source): void {
  capture('provider changed', { old_provider: oldProvider, new_provider: newProvider, source });
  twin(() => CommandBindings.ga4TrackProviderChanged(oldProvider, newProvider, source));
}

export function trackSettingToggled(settingName: string, enabled: boolean, source: Source): void {
  capture('setting toggled', { setting_name: settingName, enabled, source });
  twin(() => CommandBindings.ga4TrackSettingToggled(settingName, enabled, source));
}

export function trackVocabularySaved(wordCount: number): void {
  capture('vocabulary saved', { word_count: wordCount });
  twin(() => CommandBindings.ga4TrackVocabularySaved(wordCount));
}

// The error text may quote paths, addresses or keys: it is redacted before it leaves the page.
export function trackVocabularyValidationFailed(reason: string, error?: string): void {
  const details = error === undefined ? undefined : redactSensitiveText(error).slice(0, 120);
  capture('vocabulary validation failed', { reason, error: details });
  twin(() => CommandBindings.ga4TrackVocabularyValidationFailed(reason, details ?? null));
}

export interface RecordingActionProperties {
  duration_seconds?: number;
  format?: string;
  size_bytes?: number;
  error?: string;
}

export function trackRecordingAction(action: string, posthogProperties: Properties, ga4: RecordingActionProperties): void {
  capture('recording action', { action, ...posthogProperties });
  twin(() =>
    CommandBindings.ga4TrackRecordingAction(action, {
      duration_seconds: ga4.duration_seconds ?? null,
      format: ga4.format ?? null,
      size_bytes: ga4.size_bytes ?? null,
      error: ga4.error === undefined ? null : redactSensitiveText(ga4.error)
    })
  );
}

export function trackTranslationTargetChanged(oldTarget: string | null, newTarget: string, source: Source): void {
  capture('translation target changed', { old_target: oldTarget, new_target: newTarget, source });
  twin(() => CommandBindings.ga4TrackTranslationTargetChanged(oldTarget, newTarget, source));
}

export function trackTranslationEngine(
  action: string,
  engine: string,
  variants: { variant?: string; oldVariant?: string; newVariant?: string }
): void {
  capture('translation engine', {
    action,
    engine,
    ...(variants.variant === undefined ? {} : { variant: variants.variant }),
    previous_variant: variants.oldVariant,
    new_variant: variants.newVariant
  });
  twin(() =>
    CommandBindings.ga4TrackTranslationEngineEvent(action, engine, {
      variant: variants.variant ?? null,
      old_variant: variants.oldVariant ?? null,
      new_variant: variants.newVariant ?? null
    })
  );
}
