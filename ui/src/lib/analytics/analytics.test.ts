import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ScriptedTransport, settle } from '$lib/testing/scripted_transport';

// The browser client, recorded: what the page would send to PostHog.
const client = vi.hoisted(() => ({
  inits: [] as { key: string; options: Record<string, unknown> }[],
  captured: [] as { event: string; properties: Record<string, unknown> }[],
  optedOut: false
}));
vi.mock('posthog-js/no-external', () => ({
  default: {
    init: (key: string, options: Record<string, unknown>) => client.inits.push({ key, options }),
    capture: (event: string, properties: Record<string, unknown>) => client.captured.push({ event, properties }),
    has_opted_out_capturing: () => client.optedOut,
    opt_out_capturing: () => (client.optedOut = true),
    opt_in_capturing: () => (client.optedOut = false)
  }
}));

let bridge: ScriptedTransport;
let storage: Map<string, string>;

async function freshAnalytics() {
  vi.resetModules();
  return import('./index');
}

beforeEach(() => {
  client.inits.length = 0;
  client.captured.length = 0;
  client.optedOut = false;
  storage = new Map();
  vi.stubGlobal('window', {});
  vi.stubGlobal('localStorage', {
    getItem: (key: string) => storage.get(key) ?? null,
    setItem: (key: string, value: string) => storage.set(key, value)
  });
  bridge = new ScriptedTransport();
  bridge.analytics = { posthogKey: 'phc_test', posthogHost: 'http://127.0.0.1:9' };
  bridge.install();
  bridge.answer('ga4_track_model_changed', null).answer('ga4_track_vocabulary_validation_failed', null);
});

afterEach(() => {
  vi.unstubAllGlobals();
  delete (globalThis as { __MURMURPAD__?: unknown }).__MURMURPAD__;
});

describe('page analytics', () => {
  it('starts the client with the privacy options and sends events with the platform', async () => {
    bridge.answer('get_boolean_setting', true);
    const analytics = await freshAnalytics();
    await analytics.initializeAnalytics();
    expect(client.inits).toHaveLength(1);
    expect(client.inits[0].key).toBe('phc_test');
    expect(client.inits[0].options).toMatchObject({
      api_host: 'http://127.0.0.1:9',
      person_profiles: 'identified_only',
      persistence: 'localStorage',
      autocapture: false,
      capture_pageview: false,
      disable_session_recording: true,
      disable_external_dependency_loading: true
    });
    analytics.trackModelChanged('a', 'b');
    expect(client.captured).toEqual([
      { event: 'model changed', properties: { old_model: 'a', new_model: 'b', platform: 'linux', arch: 'x86_64', platform_code: 'linux_x86_64' } }
    ]);
    expect(bridge.callsOf('ga4_track_model_changed')).toEqual([{ oldModel: 'a', newModel: 'b' }]);
  });

  it('keeps the client off when disabled locally, by the setting or by the build; the GA4 twins still go', async () => {
    storage.set('analytics_disabled', 'true');
    bridge.answer('get_boolean_setting', true);
    let analytics = await freshAnalytics();
    await analytics.initializeAnalytics();
    analytics.trackModelChanged('a', 'b');
    expect(client.inits).toEqual([]);
    expect(client.captured).toEqual([]);
    expect(bridge.callsOf('ga4_track_model_changed')).toHaveLength(1);

    storage.clear();
    bridge.answer('get_boolean_setting', false);
    analytics = await freshAnalytics();
    await analytics.initializeAnalytics();
    expect(client.inits).toEqual([]);

    bridge.answer('get_boolean_setting', true);
    bridge.analytics = { posthogKey: '', posthogHost: '' };
    analytics = await freshAnalytics();
    await analytics.initializeAnalytics();
    expect(client.inits).toEqual([]);
  });

  it('starts when the setting cannot be read, and stops at once when the user turns it off', async () => {
    bridge.fail('get_boolean_setting', 'not available yet');
    const analytics = await freshAnalytics();
    await analytics.initializeAnalytics();
    expect(client.inits).toHaveLength(1);
    analytics.followAnalyticsSetting(false);
    analytics.trackModelChanged('a', 'b');
    expect(client.captured).toEqual([]);
  });

  it('redacts the error of a failed vocabulary save before it leaves the page', async () => {
    bridge.answer('get_boolean_setting', true);
    const analytics = await freshAnalytics();
    await analytics.initializeAnalytics();
    analytics.trackVocabularyValidationFailed('save_failed', 'cannot write /home/ana/.config/murmurpad/vocab.txt for ana@example.com');
    await settle();
    const expected = 'cannot write [PATH] for [EMAIL]';
    expect(client.captured[0]).toMatchObject({ event: 'vocabulary validation failed', properties: { reason: 'save_failed', error: expected } });
    expect(bridge.callsOf('ga4_track_vocabulary_validation_failed')).toEqual([{ reason: 'save_failed', details: expected }]);
  });
});
