import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ScriptedTransport, settle } from '$lib/testing/scripted_transport';
import { LocalModels, PROGRESS_POLL_MS } from './local_models.svelte';
import { PROBE_DELAY_MS, VolcanoRealtimeProbe } from './volcano_probe.svelte';

let bridge: ScriptedTransport;
const completed: string[] = [];
const failures: string[] = [];

const status = (model: string, fields: Record<string, unknown> = {}) => ({
  model_id: model, ready: false, downloading: false, progress_stage: 'idle', downloaded_bytes: 0, total_bytes: 0, current_file: null, error: null, ...fields
});

function models(): LocalModels {
  return new LocalModels({ onDownloadComplete: (m) => completed.push(m), onDownloadFailed: (m) => failures.push(m) });
}

beforeEach(() => {
  completed.length = 0;
  failures.length = 0;
  bridge = new ScriptedTransport().install();
});

afterEach(() => {
  vi.useRealTimers();
  delete (globalThis as { __MURMURPAD__?: unknown }).__MURMURPAD__;
});

describe('local model downloads', () => {
  it('announces a download it started once the model turns ready, with progress asked for meanwhile', async () => {
    vi.useFakeTimers();
    let finish: (value: unknown) => void = () => {};
    let asked = 0;
    bridge.answer('prepare_local_model', () => new Promise((resolve) => (finish = resolve)));
    bridge.answer('get_local_model_status', () => status('sensevoice-small', { downloading: true, downloaded_bytes: ++asked * 10, total_bytes: 100 }));
    const local = models();
    const download = local.download('sensevoice-small');
    expect(local.busy.has('sensevoice-small')).toBe(true);
    await vi.advanceTimersByTimeAsync(PROGRESS_POLL_MS * 2);
    expect(local.status.get('sensevoice-small')?.downloaded_bytes).toBe(20);
    finish(status('sensevoice-small', { ready: true, total_bytes: 100, downloaded_bytes: 100 }));
    await download;
    expect(completed).toEqual(['sensevoice-small']);
    expect(local.busy.size).toBe(0);
    expect(local.downloadRequested.size).toBe(0);
    // No more status requests once the answer is in.
    const calls = bridge.callsOf('get_local_model_status').length;
    await vi.advanceTimersByTimeAsync(PROGRESS_POLL_MS * 3);
    expect(bridge.callsOf('get_local_model_status')).toHaveLength(calls);
  });

  it('never announces a model that was ready before, or one this view did not start', () => {
    const local = models();
    local.apply(status('paraformer-zh', { ready: true }));
    local.downloadRequested.add('paraformer-zh');
    local.apply(status('paraformer-zh', { ready: true }));
    local.apply(status('whisper-cpp-turbo', { ready: false }));
    local.apply(status('whisper-cpp-turbo', { ready: true }));
    expect(completed).toEqual([]);
  });

  it('reports a refused download, keeps its reason for the model until the next try, and drops a failed one from the requests', async () => {
    bridge.fail('prepare_local_model', 'Unsupported local model: paraformer-en');
    const local = models();
    await local.download('paraformer-en');
    expect(failures).toEqual(['Failed to download model: Unsupported local model: paraformer-en']);
    expect(local.failures.get('paraformer-en')).toBe('Unsupported local model: paraformer-en');
    expect(local.busy.size).toBe(0);
    bridge.answer('prepare_local_model', () => status('paraformer-en', { downloading: true }));
    await local.download('paraformer-en');
    expect(local.failures.has('paraformer-en')).toBe(false);
    local.apply(status('paraformer-en', { error: 'checksum mismatch' }));
    expect(local.downloadRequested.has('paraformer-en')).toBe(false);
  });

  it('ignores a second cancel while one runs and a deletion while a request is in flight', async () => {
    let release: () => void = () => {};
    bridge.answer('cancel_local_model_download', () => new Promise((resolve) => (release = () => resolve(status('m')))));
    bridge.answer('delete_local_model', status('m'));
    const local = models();
    const first = local.cancel('m');
    await local.cancel('m');
    release();
    await first;
    expect(bridge.callsOf('cancel_local_model_download')).toHaveLength(1);

    local.busy.add('m');
    expect(await local.remove('m')).toBe(false);
    expect(bridge.callsOf('delete_local_model')).toEqual([]);
    local.busy.delete('m');
    expect(await local.remove('m')).toBe(true);
  });

  it('keeps the stored status when a status request fails', async () => {
    bridge.answer('get_local_model_status', status('m', { ready: true }));
    const local = models();
    await local.refresh('m');
    bridge.fail('get_local_model_status', 'boom');
    await local.refresh('m');
    expect(local.isReady('m')).toBe(true);
  });
});

describe('the Volcano Engine realtime probe', () => {
  it('asks 600 ms after the last change while a streaming model is active, keeping only the newest answer', async () => {
    vi.useFakeTimers();
    const answers: ((value: unknown) => void)[] = [];
    bridge.answer('probe_volcanoengine_realtime_permission', () => new Promise((resolve) => answers.push(resolve)));
    const probe = new VolcanoRealtimeProbe();
    probe.update('volcanoengine', 'seedasr-streaming', ' 123 ', 'tok');
    await vi.advanceTimersByTimeAsync(PROBE_DELAY_MS - 1);
    probe.update('volcanoengine', 'seedasr-streaming', '123', 'token2');
    await vi.advanceTimersByTimeAsync(PROBE_DELAY_MS);
    expect(bridge.callsOf('probe_volcanoengine_realtime_permission')).toEqual([{ appId: '123', token: 'token2' }]);
    probe.update('volcanoengine', 'bigmodel-streaming', '123', 'token3');
    await vi.advanceTimersByTimeAsync(PROBE_DELAY_MS);
    answers[1]({ ok: false, permission_denied: true, http_status: 403, message: 'denied' });
    answers[0]({ ok: true, permission_denied: false, http_status: 200, message: null });
    await settle();
    expect(probe.state).toEqual({ kind: 'denied', status: 403 });

    probe.update('volcanoengine', 'seedasr-standard', '123', 'token3');
    expect(probe.state).toEqual({ kind: 'idle' });
    await vi.advanceTimersByTimeAsync(PROBE_DELAY_MS * 2);
    expect(bridge.callsOf('probe_volcanoengine_realtime_permission')).toHaveLength(2);
  });
});
