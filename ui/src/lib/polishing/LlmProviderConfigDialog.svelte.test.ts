// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushSync } from 'svelte';
import { clearBody, mountInBody, shown } from '$lib/testing/mounted';
import { ScriptedTransport } from '$lib/testing/scripted_transport';
import LlmProviderConfigDialog from './LlmProviderConfigDialog.svelte';

const HOSTILE = '<img src=x onerror=alert(1)>';
let bridge: ScriptedTransport;

beforeEach(() => {
  bridge = new ScriptedTransport().install();
  bridge.answer('get_ai_polishing_provider_snapshot', { api_key: 'sk', model: HOSTILE, custom_models: [HOSTILE] });
  bridge.answer('test_ai_polishing_api', { success: false, message: `model ${HOSTILE} not found` });
});

afterEach(clearBody);

describe('LlmProviderConfigDialog', () => {
  it('shows model names and answers from the endpoint as text, never as markup', async () => {
    mountInBody(LlmProviderConfigDialog, { open: true, useStyleModel: false, globalProvider: 'openai', globalModel: 'gpt-4.1-mini' });
    await shown();
    const saved = document.querySelector(`[data-list="models"] [data-model="${CSS.escape(HOSTILE)}"]`);
    expect(saved?.textContent).toBe(HOSTILE);
    expect((document.querySelector('[data-field="model"]') as HTMLInputElement).value).toBe(HOSTILE);

    (document.querySelector('[data-action="test"]') as HTMLButtonElement).click();
    await shown();
    const status = document.querySelector('[data-status="error"]');
    expect(status?.textContent).toBe(`Failed! model ${HOSTILE} not found`);
    expect(status?.querySelector('strong')?.textContent).toBe('Failed!');
    expect(document.querySelector('img')).toBeNull();
  });

  it('hides the optional key of Ollama behind a link and shows it on request', async () => {
    bridge.answer('get_ai_polishing_provider_snapshot', { api_key: '' });
    mountInBody(LlmProviderConfigDialog, { open: true, useStyleModel: false, globalProvider: 'ollama' });
    await shown();
    expect(document.querySelector('[data-field="api-key"]')).toBeNull();
    const link = document.querySelector('[data-action="show-optional-key"]') as HTMLButtonElement;
    expect(link.textContent).toBe('+ Set API Key (Optional)');
    link.click();
    flushSync();
    const key = document.querySelector('[data-field="api-key"]') as HTMLInputElement;
    expect(key.placeholder).toBe('Leave empty for local Ollama');
    expect(key.closest('label')?.textContent).toContain('API Key (Optional)');
  });

  it('closes without saving only when both press and release happen on the backdrop', async () => {
    const props = $state({ open: true, useStyleModel: false, globalProvider: 'openai' });
    mountInBody(LlmProviderConfigDialog, props);
    await shown();
    const backdrop = document.querySelector('[data-provider-dialog]') as HTMLElement;
    const panel = backdrop.querySelector('[role="dialog"]') as HTMLElement;
    panel.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    backdrop.dispatchEvent(new MouseEvent('mouseup', { bubbles: true }));
    flushSync();
    expect(props.open).toBe(true);
    backdrop.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    backdrop.dispatchEvent(new MouseEvent('mouseup', { bubbles: true }));
    flushSync();
    expect(props.open).toBe(false);
    expect(bridge.calls.filter((call) => call.cmd.startsWith('save_'))).toEqual([]);
  });
});
