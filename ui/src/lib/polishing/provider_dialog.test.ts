import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ScriptedTransport, settle } from '$lib/testing/scripted_transport';
import { ProviderDialogState, TEST_PAUSE_MS } from './provider_dialog.svelte';

let bridge: ScriptedTransport;

const shared = { useStyleModel: false, globalProvider: 'openai', globalModel: 'gpt-4.1-mini', globalTemperature: 0.3 };

beforeEach(() => {
  bridge = new ScriptedTransport().install();
  bridge.answer('get_ai_polishing_provider_snapshot', ({ provider }: Record<string, unknown>) => ({
    endpoint: `http://127.0.0.1:9/${provider}`,
    api_key: provider === 'ollama' ? '' : 'sk-test',
    model: null,
    custom_models: [],
    custom_endpoints: [],
    model_tps: {}
  }));
  for (const cmd of ['save_ai_polishing_test_tps', 'save_ai_polishing_provider', 'save_ai_polishing_model', 'save_ai_polishing_temperature', 'save_ai_polishing_provider_settings', 'save_style']) {
    bridge.answer(cmd, null);
  }
  bridge.answer('add_ai_polishing_custom_model', ({ model }: Record<string, unknown>) => [model]);
  bridge.answer('add_ai_polishing_custom_endpoint', ({ endpoint }: Record<string, unknown>) => [endpoint]);
});

afterEach(() => {
  vi.useRealTimers();
  delete (globalThis as { __MURMURPAD__?: unknown }).__MURMURPAD__;
});

// Runs a test to its end, passing the pauses between the runs.
async function runTest(dialog: ProviderDialogState): Promise<void> {
  vi.useFakeTimers();
  const done = dialog.test();
  for (let i = 0; i < 3; i++) {
    await settle(30);
    await vi.advanceTimersByTimeAsync(TEST_PAUSE_MS);
  }
  await done;
}

describe('the connection test', () => {
  it('runs three times, averages without the slowest run and stores the speed', async () => {
    const answers = [
      { success: true, tokens_per_second: 10, endpoint: 'http://127.0.0.1:9/v2' },
      { success: true, tokens_per_second: 20, endpoint: 'http://127.0.0.1:9/v3' },
      { success: true, tokens_per_second: 30, endpoint: null }
    ];
    bridge.answer('test_ai_polishing_api', () => answers.shift());
    const dialog = new ProviderDialogState();
    await dialog.open(shared);
    const messages: string[] = [];
    vi.useFakeTimers();
    const done = dialog.test();
    for (let i = 0; i < 3; i++) {
      await settle(30);
      messages.push(dialog.testMessage);
      await vi.advanceTimersByTimeAsync(TEST_PAUSE_MS);
    }
    await done;

    expect(bridge.callsOf('test_ai_polishing_api')).toHaveLength(3);
    expect(bridge.callsOf('test_ai_polishing_api')[0]).toEqual({
      model: 'gpt-4.1-mini', apiKey: 'sk-test', provider: 'openai', endpoint: 'http://127.0.0.1:9/openai'
    });
    // Only the first run's answer corrects the endpoint.
    expect(dialog.endpoint).toBe('http://127.0.0.1:9/v2');
    expect(bridge.callsOf('test_ai_polishing_api')[2].endpoint).toBe('http://127.0.0.1:9/v2');
    expect(messages[1]).toBe('Test 2/3 done (#1: <strong>10.0 t/s</strong>, #2: <strong>20.0 t/s</strong>)');
    expect(dialog.testState).toBe('success');
    expect(dialog.testMessage).toBe('<strong>Success!</strong> Avg: <strong>25.0 t/s</strong>');
    expect(bridge.callsOf('save_ai_polishing_test_tps')).toEqual([{ provider: 'openai', model: 'gpt-4.1-mini', avgTps: 25 }]);
    expect(dialog.modelMenu[0].label).toBe('gpt-4.1-mini (Default) — 25.0 t/s');
    // A preset model is not saved; the corrected endpoint is neither the preset's nor saved yet.
    expect(bridge.callsOf('add_ai_polishing_custom_model')).toEqual([]);
    expect(bridge.callsOf('add_ai_polishing_custom_endpoint')).toEqual([{ provider: 'openai', endpoint: 'http://127.0.0.1:9/v2' }]);
  });

  it('shows the running results before each further run, a run without speed as 0', async () => {
    const answers = [{ success: true, tokens_per_second: null }, { success: true, tokens_per_second: 12 }, { success: true }];
    const held: (() => void)[] = [];
    bridge.answer('test_ai_polishing_api', () => new Promise((resolve) => held.push(() => resolve(answers.shift()))));
    const dialog = new ProviderDialogState();
    await dialog.open(shared);
    vi.useFakeTimers();
    const done = dialog.test();
    await settle(30);
    expect(dialog.testMessage).toBe('Testing 1/3...');
    held.shift()!();
    await vi.advanceTimersByTimeAsync(TEST_PAUSE_MS);
    expect(dialog.testMessage).toBe('Testing 2/3... (#1: <strong>0.0 t/s</strong>)');
    held.shift()!();
    await vi.advanceTimersByTimeAsync(TEST_PAUSE_MS);
    held.shift()!();
    await done;
    // One measured run is its own average.
    expect(bridge.callsOf('save_ai_polishing_test_tps')).toEqual([{ provider: 'openai', model: 'gpt-4.1-mini', avgTps: 12 }]);
  });

  it.each([
    ['an unsuccessful answer', (b: ScriptedTransport) => b.answer('test_ai_polishing_api', { success: false, message: 'HTTP 401 <b>bad key</b>' }), 'HTTP 401 &lt;b&gt;bad key&lt;/b&gt;'],
    ['an empty error answer', (b: ScriptedTransport) => b.fail('test_ai_polishing_api', ''), 'Unknown error']
  ])('stops at %s with the escaped error', async (_name, script, shown) => {
    script(bridge);
    const dialog = new ProviderDialogState();
    await dialog.open(shared);
    await dialog.test();
    expect(bridge.callsOf('test_ai_polishing_api')).toHaveLength(1);
    expect(dialog.testState).toBe('error');
    expect(dialog.testMessage).toBe(`<strong>Failed!</strong> ${shown}`);
    expect(bridge.callsOf('save_ai_polishing_test_tps')).toEqual([]);
  });

  it('refuses an empty key, except for Ollama, which tests and saves without one', async () => {
    bridge.answer('test_ai_polishing_api', { success: true, tokens_per_second: 50 });
    const dialog = new ProviderDialogState();
    await dialog.open(shared);
    dialog.apiKey = '   ';
    await dialog.test();
    expect(dialog.testMessage).toBe('API Key is required');
    expect(await dialog.save(shared)).toBeNull();
    expect(dialog.saveError).toBe('API Key is required');
    expect(bridge.calls.filter((call) => call.cmd !== 'get_ai_polishing_provider_snapshot')).toEqual([]);

    await dialog.changeProvider('ollama');
    expect(dialog.apiKey).toBe('');
    await runTest(dialog);
    expect(dialog.testState).toBe('success');
    expect(bridge.callsOf('test_ai_polishing_api')[0]).toMatchObject({ provider: 'ollama', apiKey: '', model: 'gemma3:4b' });
    expect(await dialog.save(shared)).toEqual({ provider: 'ollama', model: 'gemma3:4b', temperature: 0.3, useStyleModel: false });
    expect(bridge.callsOf('save_ai_polishing_provider')).toEqual([{ provider: 'ollama' }]);
  });

  it('saves a model typed by hand once its test passed', async () => {
    bridge.answer('test_ai_polishing_api', { success: true, tokens_per_second: 5 });
    const dialog = new ProviderDialogState();
    await dialog.open(shared);
    dialog.setModel('  my-finetune  ');
    await runTest(dialog);
    expect(bridge.callsOf('add_ai_polishing_custom_model')).toEqual([{ provider: 'openai', model: 'my-finetune' }]);
    expect(dialog.savedModels).toEqual(['my-finetune']);
    expect(dialog.modelMenu.map((option) => option.value)).toContain('my-finetune');
  });

  it('stores a changed thinking switch before testing, and stops when that store fails', async () => {
    bridge.answer('test_ai_polishing_api', { success: true, tokens_per_second: 5 });
    bridge.fail('save_ai_polishing_provider_settings', '');
    const dialog = new ProviderDialogState();
    await dialog.open({ ...shared, globalProvider: 'gemini', globalModel: 'gemini-2.5-flash:thinking' });
    expect(dialog.model).toBe('gemini-2.5-flash');
    expect(dialog.thinking).toEqual({ on: true, level: 'low' });
    expect(dialog.thinkingAvailable).toBe(true);
    await dialog.test();
    expect(dialog.testMessage).toBe('Failed to sync thinking mode');
    expect(bridge.callsOf('test_ai_polishing_api')).toEqual([]);

    bridge.answer('save_ai_polishing_provider_settings', null);
    await runTest(dialog);
    expect(bridge.callsOf('save_ai_polishing_provider_settings').at(-1)).toMatchObject({ provider: 'gemini', model: 'gemini-2.5-flash', reasoningEffort: 'low' });
    expect(dialog.testState).toBe('success');
  });
});

describe('providers and snapshots', () => {
  it('resets the model on a change of provider, then takes the stored model of the new one', async () => {
    const dialog = new ProviderDialogState();
    await dialog.open(shared);
    let release: () => void = () => {};
    bridge.answer('get_ai_polishing_provider_snapshot', () =>
      new Promise((resolve) => (release = () => resolve({ endpoint: '', model: 'deepseek-reasoner', custom_models: [' x ', 'x', ''], reasoning_effort: 'HIGH' })))
    );
    const loading = dialog.changeProvider('deepseek');
    expect(dialog.model).toBe('deepseek-chat');
    expect(dialog.endpoint).toBe('https://api.deepseek.com/v1/chat/completions');
    release();
    await loading;
    expect(dialog.model).toBe('deepseek-reasoner');
    expect(dialog.savedModels).toEqual(['x']);
    expect(dialog.storedEffort).toBe('high');
    expect(dialog.endpoint).toBe('https://api.deepseek.com/v1/chat/completions');
  });

  it('drops a snapshot answered after a newer request', async () => {
    const dialog = new ProviderDialogState();
    await dialog.open(shared);
    const pending: ((value: unknown) => void)[] = [];
    bridge.answer('get_ai_polishing_provider_snapshot', () => new Promise((resolve) => pending.push(resolve)));
    const first = dialog.changeProvider('kimi');
    const second = dialog.changeProvider('qwen');
    pending[1]({ endpoint: 'https://qwen.example/v1', api_key: 'new' });
    pending[0]({ endpoint: 'https://kimi.example/v1', api_key: 'old' });
    await Promise.all([first, second]);
    expect(dialog.provider).toBe('qwen');
    expect(dialog.apiKey).toBe('new');
    expect(dialog.endpoint).toBe('https://qwen.example/v1');
    expect(dialog.savedEndpoints).toEqual(['https://qwen.example/v1']);
  });

  it('selects the preset model when the current saved model is deleted', async () => {
    bridge.answer('get_ai_polishing_provider_snapshot', { model: 'mine', custom_models: ['mine', 'other'], model_tps: { mine: 9 } });
    bridge.answer('delete_ai_polishing_custom_model', ['other']);
    const dialog = new ProviderDialogState();
    await dialog.open(shared);
    expect(dialog.model).toBe('mine');
    await dialog.deleteSavedModel('mine');
    expect(dialog.model).toBe('gpt-4.1-mini');
    expect(dialog.savedModels).toEqual(['other']);
    expect(dialog.speeds).toEqual({});
  });

  it('lists fetched models by label after the preset and saved ones', async () => {
    bridge.answer('fetch_llm_provider_models', { models: [{ id: 'z-1', name: 'Zeta' }, { id: 'gpt-4o-mini' }, { id: 'a-1' }] });
    const dialog = new ProviderDialogState();
    await dialog.open(shared);
    await dialog.fetchModels();
    expect(dialog.testMessage).toBe('<strong>Found 3 models</strong>');
    expect(dialog.modelMenu.map((option) => option.label)).toEqual([
      'gpt-4.1-mini (Default)', 'gpt-4o-mini (Cost-optimized)', 'o4-mini (Reasoning)', 'a-1', 'Zeta'
    ]);
  });
});

describe('saving', () => {
  it('stores the shared choice in order and stops at the first refusal', async () => {
    bridge.fail('save_ai_polishing_model', 'disk full');
    const dialog = new ProviderDialogState();
    await dialog.open(shared);
    expect(await dialog.save(shared)).toBeNull();
    expect(dialog.saveError).toBe('disk full');
    expect(bridge.calls.map((call) => call.cmd).filter((cmd) => cmd.startsWith('save_'))).toEqual([
      'save_ai_polishing_provider_settings', 'save_ai_polishing_provider', 'save_ai_polishing_model'
    ]);
  });

  it('with the style switch stores only the style, keeping its other fields', async () => {
    const style = { id: 's1', name: 'Mine', ai_polishing: { enabled: true, prompt: 'p', provider: 'groq' } };
    const choice = { ...shared, useStyleModel: true, provider: 'cerebras', model: 'llama3.1-8b', temperature: 1.2, style };
    const dialog = new ProviderDialogState();
    await dialog.open(choice);
    expect(await dialog.save(choice)).toEqual({ provider: 'cerebras', model: 'llama3.1-8b', temperature: 1.2, useStyleModel: true });
    expect(bridge.callsOf('save_ai_polishing_provider')).toEqual([]);
    expect(bridge.callsOf('save_style')).toEqual([
      { style: { id: 's1', name: 'Mine', ai_polishing: { enabled: true, prompt: 'p', provider: 'cerebras', model: 'llama3.1-8b', temperature: 1.2, use_style_model: true } } }
    ]);
  });
});

describe('typing a model', () => {
  it('turns a thinking alias into the plain model with thinking at "low"', async () => {
    bridge.answer('get_ai_polishing_provider_snapshot', { model: 'gemini-2.5-pro', reasoning_effort: 'none' });
    const dialog = new ProviderDialogState();
    await dialog.open({ ...shared, globalProvider: 'gemini' });
    expect(dialog.thinkingAvailable).toBe(false);
    dialog.setModel('gemini-2.5-flash:thinking');
    expect(dialog.model).toBe('gemini-2.5-flash');
    expect(dialog.thinking).toEqual({ on: true, level: 'low' });
    expect(dialog.thinkingAvailable).toBe(true);
  });
});
