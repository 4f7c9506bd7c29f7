import { afterEach, describe, expect, it } from 'vitest';
import { CommandBindings } from '$bindings';
import { ScriptedTransport } from '$lib/testing/scripted_transport';

afterEach(() => {
  delete (globalThis as { __MURMURPAD__?: unknown }).__MURMURPAD__;
});

describe('generated command bindings', () => {
  it('offers one method per page command and none for the direct calls', () => {
    const names = Object.keys(CommandBindings);
    expect(names).toHaveLength(233);
    for (const direct of ['showFloatingBubble', 'hideFloatingBubble', 'setBubbleClickThrough']) {
      expect(names).not.toContain(direct);
    }
    // Commands of the table that no page uses are not offered.
    expect(names).not.toContain('testMp4Audio');
    expect(names).toContain('ga4TrackModelChanged');
    expect(names).toContain('getVolcanoengineApiKey');
  });

  it('sends the arguments under their keys in the table order', async () => {
    const bridge = new ScriptedTransport().install();
    bridge.answer('update_bubble_window_size', null).answer('update_bubble_content_bounds', null);
    bridge.answer('get_api_provider', 'groq').answer('save_api_provider', null);
    await CommandBindings.updateBubbleWindowSize(40, 300);
    await CommandBindings.updateBubbleContentBounds(300, 40);
    await CommandBindings.getApiProvider();
    await CommandBindings.saveApiProvider('qwen', null);
    expect(bridge.calls).toEqual([
      { cmd: 'update_bubble_window_size', args: { height: 40, width: 300 } },
      { cmd: 'update_bubble_content_bounds', args: { width: 300, height: 40 } },
      { cmd: 'get_api_provider', args: {} },
      { cmd: 'save_api_provider', args: { provider: 'qwen', skipLocalPrepareEvent: null } }
    ]);
    expect(Object.keys(bridge.calls[0].args)).toEqual(['height', 'width']);
  });

  it('wraps bound answers and errors in the envelope, plain methods reject', async () => {
    const bridge = new ScriptedTransport().install();
    bridge.answer('get_ui_language', 'ja').fail('save_model', 'disk full');
    bridge.fail('get_session_counts', 'not available yet').answer('get_platform', 'linux');
    expect(await CommandBindings.getUiLanguage()).toEqual({ status: 'ok', data: 'ja' });
    expect(await CommandBindings.saveModel('x')).toEqual({ status: 'error', error: 'disk full' });
    expect(await CommandBindings.getPlatform()).toBe('linux');
    await expect(CommandBindings.getSessionCounts()).rejects.toBe('not available yet');
  });

  it('throws a failure of the bridge itself instead of wrapping it', async () => {
    await expect(CommandBindings.getUiLanguage()).rejects.toThrow(/bridge is not installed/);
  });
});
