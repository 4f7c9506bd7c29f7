import { describe, expect, it } from 'vitest';
import { filterModel, type ModelFilter } from './filters';
import { funasrLanguageTags } from './funasr_languages';
import { formatBytes, isDownloading, progressOf, readLocalStatus, sizeText, statusTextKey, toneOf } from './local_status';
import { buildCards, cardMatchesFilter, groupValue, type CardInputs } from './model_cards';
import { isRealtimeModel } from './realtime_models';

const LOCAL = ['sensevoice-small', 'whisper-cpp-turbo', 'paraformer-zh', 'paraformer-en', 'parakeet-tdt-0.6b-v3', 'funasr-nano-llm', 'funasr-nano-llm-fp16', 'funasr-nano-llm-int8'];

const status = (fields: Record<string, unknown>) => readLocalStatus({ model_id: 'm', ready: false, downloading: false, progress_stage: 'idle', downloaded_bytes: 0, total_bytes: 0, ...fields })!;

describe('realtime models', () => {
  it.each([
    ['qwen', ' Qwen3-ASR-Flash-Realtime-2025 ', true],
    ['qwen', 'qwen3-asr-flash', false],
    ['assemblyai', 'universal', true],
    ['volcanoengine', 'seedasr-streaming', true],
    ['volcanoengine', 'seedasr-standard', false],
    ['soniox', 'realtime', true],
    ['elevenlabs', 'scribe_v2_realtime', true],
    ['mistral', 'voxtral-mini-latest', false],
    ['local', 'parakeet-tdt-0.6b-v3', true],
    ['local', 'whisper-cpp-turbo', false],
    ['groq', 'whisper-large-v3', false],
    ['', 'realtime', false]
  ])('%s with %j streams: %s', (provider, model, expected) => {
    expect(isRealtimeModel(provider, model)).toBe(expected);
  });
});

describe('filter models', () => {
  it.each<[ModelFilter, string, string | null]>([
    ['fast', 'groq', 'whisper-large-v3-turbo'],
    ['accurate', 'volcanoengine', 'seedasr-standard'],
    ['realtime', 'qwen', 'qwen3-asr-flash-realtime'],
    ['realtime', 'assemblyai', null],
    ['fast', 'elevenlabs', null],
    ['all', 'groq', null],
    ['fast', 'local', 'sensevoice-small'],
    ['accurate', 'local', 'sensevoice-small'],
    ['realtime', 'local', 'sensevoice-small']
  ])('%s picks for %s: %s', (filter, provider, model) => {
    expect(filterModel(filter, provider, LOCAL)).toBe(model);
  });

  it('picks the local INT8 variant for "fast" when it comes first', () => {
    expect(filterModel('fast', 'local', ['paraformer-en', 'funasr-nano-llm-int8', 'sensevoice-small'])).toBe('funasr-nano-llm-int8');
  });
});

describe('local model status', () => {
  it.each([
    [{ ready: true, error: 'old failure' }, 'ready', 'modelManager.status.readyBadge'],
    [{ error: 'disk full' }, 'error', 'modelManager.status.downloadFailed'],
    [{ downloading: true }, 'downloading', 'modelManager.status.downloading'],
    [{ progress_stage: 'verifying' }, 'downloading', 'modelManager.status.verifying'],
    [{ progress_stage: 'finalizing' }, 'downloading', 'modelManager.status.finalizing'],
    [{ ready: true, progress_stage: 'verifying' }, 'ready', 'modelManager.status.readyBadge'],
    [{}, 'idle', 'modelManager.status.notReady']
  ])('%j reads as %s', (fields, tone, key) => {
    expect(toneOf(status(fields))).toBe(tone);
    expect(statusTextKey(status(fields))).toBe(key);
  });

  it('clamps the progress and shows 0 without a total', () => {
    expect(progressOf(status({ downloaded_bytes: 50, total_bytes: 200 }))).toBe(25);
    expect(progressOf(status({ downloaded_bytes: 500, total_bytes: 200 }))).toBe(100);
    expect(progressOf(status({ downloaded_bytes: 500 }))).toBe(0);
    expect(isDownloading(status({ ready: true, progress_stage: 'finalizing' }))).toBe(false);
  });

  it.each([
    [1.5 * 1024 ** 3, '1.50 GB'],
    [670 * 1024 ** 2, '670.0 MB'],
    [512, '512.0 B'],
    [9.5 * 1024, '9.50 KB']
  ])('%d bytes read %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });

  it('sizes by the total, else the downloaded bytes, and ignores a status without model id', () => {
    expect(sizeText(status({ total_bytes: 2048, downloaded_bytes: 1 }))).toBe('2.00 KB');
    expect(sizeText(status({ downloaded_bytes: 1024 }))).toBe('1.00 KB');
    expect(sizeText(status({}))).toBeNull();
    expect(readLocalStatus({ ready: true })).toBeNull();
  });
});

describe('FunASR Nano languages', () => {
  it.each([
    ['en', ['English', '中文', 'हिन्दी', 'العربية', 'Português']],
    ['zh-Hans', ['中文', 'English', '广东话', 'हिन्दी', 'العربية']],
    ['zh-Hant', ['中文', 'English', '廣東話', 'हिन्दी', 'العربية']],
    ['ja', ['日本語', 'English', '中文', 'हिन्दी', 'العربية']],
    ['tl-PH', ['Filipino', 'English', '中文', 'हिन्दी', 'العربية']],
    ['sv', ['Svenska', 'English', '中文', 'हिन्दी', 'العربية']],
    ['xx', ['English', '中文', 'हिन्दी', 'العربية', 'Português']]
  ])('the %s interface names %j', (locale, names) => {
    expect(funasrLanguageTags(locale)).toEqual(names);
  });
});

describe('model cards', () => {
  const inputs = (overrides: Partial<CardInputs> = {}): CardInputs => ({
    text: (key) => key,
    locale: 'en',
    localOptions: LOCAL.map((value) => ({ value, label: value })),
    localStatus: new Map(),
    groupChoice: null,
    activeProvider: 'groq',
    activeModel: 'whisper-large-v3-turbo',
    ...overrides
  });

  it('lists the cloud providers, the FunASR group and the other local models in order', () => {
    expect(buildCards(inputs()).map((card) => card.id)).toEqual([
      'groq', 'qwen', 'mistral', 'assemblyai', 'volcanoengine', 'elevenlabs', 'soniox',
      'funasr-nano-group', 'sensevoice-small', 'whisper-cpp-turbo', 'paraformer-zh', 'paraformer-en', 'parakeet-tdt-0.6b-v3'
    ]);
  });

  it.each<[ModelFilter, string[]]>([
    ['realtime', ['qwen', 'volcanoengine', 'elevenlabs', 'soniox', 'sensevoice-small', 'paraformer-zh', 'paraformer-en', 'parakeet-tdt-0.6b-v3']],
    ['fast', ['groq', 'qwen', 'mistral', 'volcanoengine', 'funasr-nano-group', 'sensevoice-small', 'whisper-cpp-turbo', 'paraformer-zh']],
    ['accurate', ['groq', 'qwen', 'mistral', 'volcanoengine', 'funasr-nano-group', 'sensevoice-small', 'paraformer-zh', 'paraformer-en']],
    ['local', ['funasr-nano-group', 'sensevoice-small', 'whisper-cpp-turbo', 'paraformer-zh', 'paraformer-en', 'parakeet-tdt-0.6b-v3']],
    ['api', ['groq', 'qwen', 'mistral', 'assemblyai', 'volcanoengine', 'elevenlabs', 'soniox']]
  ])('the %s filter keeps %j', (filter, ids) => {
    expect(buildCards(inputs()).filter((card) => cardMatchesFilter(card, filter)).map((card) => card.id)).toEqual(ids);
  });

  it('tags cards by what they offer', () => {
    const cards = new Map(buildCards(inputs()).map((card) => [card.id, card.tags.map((tag) => `${tag.label}/${tag.variant}`)]));
    expect(cards.get('assemblyai')).toEqual(['modelManager.tags.api/outline', 'modelManager.tags.online/default']);
    expect(cards.get('soniox')).toContain('modelManager.tags.realtime/default');
    expect(cards.get('whisper-cpp-turbo')).toEqual(['modelManager.tags.local/secondary', 'modelManager.tags.fast/secondary']);
    expect(cards.get('paraformer-zh')).toEqual(['modelManager.tags.local/secondary', 'modelManager.tags.accurate/default', 'modelManager.tags.chinese/secondary']);
    expect(cards.get('funasr-nano-group')?.slice(0, 3)).toEqual(['modelManager.tags.local/secondary', 'modelManager.tags.accurate/default', 'INT8/outline']);
  });

  it('shows the chosen variant in the group, else the active one, else INT8 first', () => {
    const variants = ['funasr-nano-llm', 'funasr-nano-llm-fp16', 'funasr-nano-llm-int8'];
    expect(groupValue(variants, { groupChoice: null, activeProvider: 'groq', activeModel: 'x' })).toBe('funasr-nano-llm-int8');
    expect(groupValue(variants, { groupChoice: null, activeProvider: 'local', activeModel: 'funasr-nano-llm' })).toBe('funasr-nano-llm');
    expect(groupValue(variants, { groupChoice: 'funasr-nano-llm-fp16', activeProvider: 'local', activeModel: 'funasr-nano-llm' })).toBe('funasr-nano-llm-fp16');
    expect(groupValue(['funasr-nano-llm', 'funasr-nano-llm-fp16'], { groupChoice: 'funasr-nano-llm-int8', activeProvider: 'groq', activeModel: '' })).toBe('funasr-nano-llm-fp16');
  });

  it('gives the group its variants with precision, size and tone', () => {
    const localStatus = new Map([
      ['funasr-nano-llm-int8', status({ model_id: 'funasr-nano-llm-int8', ready: true, total_bytes: 1.5 * 1024 ** 3 })],
      ['funasr-nano-llm-fp16', status({ model_id: 'funasr-nano-llm-fp16', downloading: true, downloaded_bytes: 1, total_bytes: 4 })]
    ]);
    const group = buildCards(inputs({ localStatus })).find((card) => card.group)!.group!;
    expect(group.modelOptions).toEqual([
      { value: 'funasr-nano-llm', label: 'FP32', meta: null, status: 'idle', progress: 0 },
      { value: 'funasr-nano-llm-fp16', label: 'FP16', meta: '4.00 B', status: 'downloading', progress: 25 },
      { value: 'funasr-nano-llm-int8', label: 'INT8', meta: '1.50 GB', status: 'ready', progress: 0 }
    ]);
    expect(group.optionsStatus).toBe('modelManager.status.readyBadge');
  });
});
