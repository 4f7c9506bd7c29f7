// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { get } from 'svelte/store';
import { waitLocale } from 'svelte-i18n';
import { locale } from '$lib/i18n';
import hiGeneral from '$lib/i18n/hi/general.json';
import hiModels from '$lib/i18n/hi/modelManager.json';
import { ScriptedTransport, settle } from '$lib/testing/scripted_transport';
import { configStore } from '$lib/stores/config_store';
import { toasts } from '$lib/stores/toasts';
import ModelManagerView from './ModelManagerView.svelte';

const GB = 1024 ** 3;
let bridge: ScriptedTransport;
let view: ReturnType<typeof mount> | null = null;
const statuses = new Map<string, Record<string, unknown>>();

const status = (model: string, fields: Record<string, unknown> = {}) => ({
  model_id: model, ready: false, downloading: false, progress_stage: 'idle', downloaded_bytes: 0, total_bytes: 0, current_file: null, error: null, ...fields
});

beforeEach(async () => {
  statuses.clear();
  bridge = new ScriptedTransport().install();
  bridge.answer('get_api_provider', 'groq');
  bridge.answer('get_provider_saved_model', null);
  bridge.answer('get_input_language', 'auto');
  bridge.answer('get_ui_language', 'en');
  bridge.answer('get_translation_target_language', 'disable');
  bridge.answer('get_provider_language_options', [['auto', 'automatic']]);
  for (const id of ['', 'qwen_', 'mistral_', 'assemblyai_', 'volcanoengine_', 'elevenlabs_', 'soniox_']) bridge.answer(`get_${id}api_key`, id === '' ? 'gsk-1' : '');
  bridge.answer('get_local_model_status', ({ model }: Record<string, unknown>) => statuses.get(model as string) ?? status(model as string));
  // A build with the local runtime: the default model has a state.
  bridge.answer('get_onboarding_status', { completed: true, local_status: status('sensevoice-small') });
  await configStore.loadConfiguration();
});

afterEach(() => {
  if (view) unmount(view);
  view = null;
  document.body.innerHTML = '';
  delete (globalThis as { __MURMURPAD__?: unknown }).__MURMURPAD__;
});

async function shown(): Promise<void> {
  for (let i = 0; i < 6; i++) {
    await settle(20);
    flushSync();
  }
}

async function open(props: Record<string, unknown> = {}): Promise<void> {
  view = mount(ModelManagerView, { target: document.body, props });
  await shown();
}

const card = (id: string) => document.querySelector(`[data-card="${id}"]`) as HTMLElement | null;
const click = async (element: Element | null) => {
  (element as HTMLElement).click();
  await shown();
};

describe('ModelManagerView', () => {
  it('hides AssemblyAI under the real-time filter, and the page filter preset replaces the choice', async () => {
    await open({ filterTarget: 'local' });
    expect(card('groq')).toBeNull();
    expect(card('sensevoice-small')).not.toBeNull();
    await click(document.querySelector('[data-filter="realtime"]'));
    expect(document.querySelector('[data-filter="realtime"]')?.textContent).toBe('Real-time');
    expect(card('assemblyai')).toBeNull();
    expect(card('soniox')).not.toBeNull();
    expect(card('whisper-cpp-turbo')).toBeNull();
  });

  it('takes the filter preset under the main page\'s name too', async () => {
    await open({ modelsFilter: 'api' });
    expect(card('groq')).not.toBeNull();
    expect(card('sensevoice-small')).toBeNull();
  });

  it('does nothing on a row click of a local model that is not downloaded', async () => {
    await open();
    const before = bridge.calls.length;
    await click(card('whisper-cpp-turbo')!.querySelector('[data-row]'));
    expect(card('whisper-cpp-turbo')!.dataset.expanded).toBe('false');
    expect(bridge.calls.slice(before)).toEqual([]);
    // The group card expands all the same.
    await click(card('funasr-nano-group')!.querySelector('[data-row]'));
    expect(card('funasr-nano-group')!.dataset.expanded).toBe('true');
  });

  it('downloads a model, expands its card and announces "Download complete"', async () => {
    bridge.answer('prepare_local_model', ({ model }: Record<string, unknown>) => status(model as string, { ready: true, total_bytes: 670 * 1024 ** 2 }));
    await open();
    await click(card('paraformer-zh')!.querySelector('[data-action="download"]'));
    expect(bridge.callsOf('prepare_local_model')).toEqual([{ model: 'paraformer-zh' }]);
    expect(get(toasts).map((toast) => toast.message)).toContain('Download complete');
    expect(card('paraformer-zh')!.dataset.expanded).toBe('false');
    expect(card('paraformer-zh')!.querySelector('[data-size]')?.textContent).toBe('670.0 MB');
  });

  it('writes a refused download into the page error message and into the panel of the model', async () => {
    bridge.fail('prepare_local_model', 'Unsupported local model: paraformer-en');
    let error = '';
    await open({
      get errorMsg() {
        return error;
      },
      set errorMsg(value: string) {
        error = value;
      }
    });
    await click(card('paraformer-en')!.querySelector('[data-action="download"]'));
    expect(error).toBe('Failed to download model: Unsupported local model: paraformer-en');
    // The refusal shows in the panel where the progress would, with the download offered again.
    const panel = card('paraformer-en')!.querySelector('[data-panel]')!;
    expect(panel.querySelector('[data-download-failed] [data-failure]')?.textContent).toBe('Unsupported local model: paraformer-en');
    expect(panel.querySelector('[data-action="retry"]')).not.toBeNull();
  });

  it('offers no download of a local model while the build has no runtime for them, and says why', async () => {
    bridge.answer('get_onboarding_status', { completed: true, local_status: null });
    await open();
    const downloads = [...document.querySelectorAll<HTMLButtonElement>('[data-card-kind="local"] [data-action="download"]')];
    expect(downloads.length).toBeGreaterThan(2);
    expect(downloads.every((button) => button.disabled)).toBe(true);
    const reason = 'Not available in this build: local models cannot be downloaded or run yet.';
    const first = card('paraformer-en')!.querySelector('[data-action="download"]')!;
    expect(document.getElementById(first.getAttribute('aria-describedby') ?? '')?.textContent).toBe(reason);
    await click(card('funasr-nano-group')!.querySelector('[data-row]'));
    const panel = card('funasr-nano-group')!.querySelector('[data-panel]')!;
    expect(panel.querySelector('[data-local-unavailable]')?.textContent).toBe(reason);
    expect(panel.querySelector('[data-action="download"], [data-action="retry"]')).toBeNull();
    expect(bridge.callsOf('prepare_local_model')).toEqual([]);
  });

  it('names the size in the delete confirmation and deletes on confirm', async () => {
    statuses.set('sensevoice-small', status('sensevoice-small', { ready: true, total_bytes: 1.5 * GB }));
    bridge.answer('delete_local_model', status('sensevoice-small'));
    await open();
    await click(card('sensevoice-small')!.querySelector('[data-action="manage"]'));
    await click(card('sensevoice-small')!.querySelector('[data-panel] [data-action="delete"]'));
    const dialog = document.querySelector('[role="dialog"][aria-label="Delete local model?"]')!;
    expect(dialog.textContent).toContain('Deleting will free about 1.50 GB of space. To use this model again, you will need to download it again.');
    await click([...dialog.querySelectorAll('button')].find((button) => button.textContent === 'Delete Model')!);
    expect(bridge.callsOf('delete_local_model')).toEqual([{ model: 'sensevoice-small' }]);
    expect(card('sensevoice-small')!.dataset.expanded).toBe('false');
  });

  it('speaks the interface language in the key panel and in the delete confirmation', async () => {
    statuses.set('sensevoice-small', status('sensevoice-small', { ready: true, total_bytes: 1.5 * GB }));
    locale.set('hi');
    await waitLocale('hi');
    try {
      await open();
      await click(card('mistral')!.querySelector('[data-row]'));
      const panel = card('mistral')!.querySelector('[data-key-panel]')!;
      expect((panel.querySelector('[data-field="api-key"]') as HTMLInputElement).placeholder).toBe(hiGeneral.apiKeyPlaceholder);
      expect(panel.querySelector('button[aria-label]')!.getAttribute('aria-label')).toBe(hiModels.actions.toggleVisibility);
      expect(panel.querySelector('[data-action="test-and-save"]')!.textContent).toBe(hiGeneral.testAndSave);

      await click(card('volcanoengine')!.querySelector('[data-row]'));
      const volcano = card('volcanoengine')!.querySelector('[data-key-panel]')!;
      expect((volcano.querySelector('[data-field="app-id"]') as HTMLInputElement).placeholder).toBe(hiGeneral.volcanoEngine.appIdPlaceholder);
      expect(volcano.textContent).toContain(hiGeneral.volcanoEngine.appIdLabel);

      await click(card('sensevoice-small')!.querySelector('[data-action="manage"]'));
      await click(card('sensevoice-small')!.querySelector('[data-panel] [data-action="delete"]'));
      const dialog = document.querySelector(`[role="dialog"][aria-label="${hiModels.deleteConfirm.title}"]`)!;
      expect(dialog.textContent).toContain(hiModels.deleteConfirm.body.replace('{size}', '1.50 GB'));
      expect([...dialog.querySelectorAll('button')].map((button) => button.textContent)).toContain(hiModels.deleteConfirm.confirm);
    } finally {
      locale.set('en');
    }
  });

  it('opens the key field of the dictating provider when asked for the key', async () => {
    await open({ modelsFilter: 'api' });
    expect(document.querySelector('[data-field="api-key"]')).toBeNull();
    window.dispatchEvent(new Event('focus-api-key'));
    await shown();
    const field = card('groq')?.querySelector('[data-key-panel] [data-field="api-key"]') ?? null;
    expect(field).not.toBeNull();
    expect(document.activeElement).toBe(field);
  });

  it('refuses a Volcano Engine app id that is not a number without asking the back end', async () => {
    await open();
    await click(card('volcanoengine')!.querySelector('[data-row]'));
    const panel = card('volcanoengine')!.querySelector('[data-key-panel]')!;
    const appId = panel.querySelector('[data-field="app-id"]') as HTMLInputElement;
    const token = panel.querySelector('[data-field="token"]') as HTMLInputElement;
    appId.value = '12ab';
    appId.dispatchEvent(new Event('input'));
    token.value = 'a-long-enough-token';
    token.dispatchEvent(new Event('input'));
    await click(panel.querySelector('[data-action="test-and-save"]'));
    expect(panel.querySelector('[data-key-status]')?.textContent).toBe('❌ App ID should contain only numbers');
    expect(bridge.calls.filter((call) => call.cmd.includes('volcanoengine_api_key') && call.cmd !== 'get_volcanoengine_api_key')).toEqual([]);
  });

  it('listens to download progress while mounted only', async () => {
    await open();
    expect(bridge.listenerCount('local-model-download-progress')).toBe(1);
    bridge.push('local-model-download-progress', status('parakeet-tdt-0.6b-v3', { downloading: true, downloaded_bytes: 30, total_bytes: 120 }));
    await shown();
    expect(card('parakeet-tdt-0.6b-v3')!.querySelector('[data-card-progress]')?.getAttribute('data-card-progress')).toBe('25');
    unmount(view!);
    view = null;
    expect(bridge.listenerCount('local-model-download-progress')).toBe(0);
  });

  it('does not announce a download that finished while the page was closed', async () => {
    bridge.answer('prepare_local_model', () => new Promise(() => {}));
    await open();
    await click(card('paraformer-zh')!.querySelector('[data-action="download"]'));
    unmount(view!);
    view = null;
    const before = new Set(get(toasts).map((toast) => toast.id));
    await open();
    bridge.push('local-model-download-progress', status('paraformer-zh', { ready: true }));
    await shown();
    expect(get(toasts).filter((toast) => !before.has(toast.id))).toEqual([]);
    expect(card('paraformer-zh')!.querySelector('[data-action="manage"]')).not.toBeNull();
  });
});
