// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { clearBody, mountInBody, shown } from '$lib/testing/mounted';
import { ScriptedTransport } from '$lib/testing/scripted_transport';
import StyleDetailView from './StyleDetailView.svelte';
import { userStyle } from './style_fixture';

let bridge: ScriptedTransport;

beforeEach(() => {
  bridge = new ScriptedTransport().install();
  bridge.answer('get_ai_polishing_settings', { provider: 'openai', model: 'gpt-4.1-mini', temperature: 0.3 });
  bridge.answer('get_style_default_prompt', 'Polish the text.');
  bridge.answer('get_ai_polishing_provider_snapshot', { api_key: 'sk', model: 'gpt-4.1-mini', custom_models: [] });
});

afterEach(clearBody);

describe('StyleDetailView', () => {
  it('opens the provider dialog from the polishing choice, on the shared model of a style without its own', async () => {
    const noop = () => {};
    mountInBody(StyleDetailView, { style: userStyle('work', 'mine'), onBack: noop, onSave: noop });
    await shown();
    const choice = document.querySelector('[data-polishing-choice]') as HTMLButtonElement;
    expect(choice.title).toBe('Configure: OpenAI / gpt-4.1-mini');
    expect(document.querySelector('[data-provider-dialog]')).toBeNull();

    choice.click();
    await shown();
    expect(document.querySelector('[data-provider-dialog]')).not.toBeNull();
    expect((document.querySelector('[data-field="model"]') as HTMLInputElement).value).toBe('gpt-4.1-mini');
  });

  it("opens the filler-word list from the filter's label", async () => {
    bridge.answer('get_custom_filler_words', ['um', 'uh']);
    bridge.answer('get_default_filler_words', ['um']);
    bridge.answer('get_all_boolean_settings', {});
    const noop = () => {};
    mountInBody(StyleDetailView, { style: userStyle('work', 'mine'), onBack: noop, onSave: noop });
    await shown();
    expect(bridge.callsOf('get_custom_filler_words')).toHaveLength(0);
    (document.querySelector('[data-open-filler-words]') as HTMLButtonElement).click();
    await shown();
    expect(bridge.callsOf('get_custom_filler_words')).toHaveLength(1);
  });
});
