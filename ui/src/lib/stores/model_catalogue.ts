// The speech providers and the models that the pickers offer for each, with the mappings that
// turn model ids of earlier versions into current ones.
import { isMacOS } from '$lib/platform';

export const PROVIDERS = ['groq', 'qwen', 'mistral', 'assemblyai', 'volcanoengine', 'elevenlabs', 'soniox', 'local'] as const;
export const CLOUD_PROVIDERS = PROVIDERS.filter((provider) => provider !== 'local');

export type ProviderId = (typeof PROVIDERS)[number];

// A model's label: the text of `labelKey`, followed by a blank and `suffix` (a literal) or the
// text of `suffixKey` when given.
export interface ModelEntry {
  value: string;
  labelKey: string;
  suffix?: string;
  suffixKey?: string;
}

const KEY = 'general.models.';
const entry = (value: string, label: string, extra: Partial<ModelEntry> = {}): ModelEntry => ({
  value,
  labelKey: KEY + label,
  ...extra
});

const CATALOGUE: Record<string, ModelEntry[]> = {
  mistral: [entry('voxtral-mini-latest', 'mistral.voxtralMini'), entry('voxtral-small-latest', 'mistral.voxtralSmall')],
  assemblyai: [entry('universal', 'assemblyai.universal')],
  qwen: [entry('qwen3-asr-flash', 'qwen.flash'), entry('qwen3-asr-flash-realtime', 'qwen.flashRealtime')],
  volcanoengine: [
    entry('bigmodel-streaming', 'volcanoengine.streaming'),
    entry('bigmodel-standard', 'volcanoengine.standard'),
    entry('seedasr-streaming', 'volcanoengine.streaming', { suffixKey: KEY + 'volcanoengine.v2' }),
    entry('seedasr-standard', 'volcanoengine.standard', { suffixKey: KEY + 'volcanoengine.v2' })
  ],
  elevenlabs: [
    entry('scribe_v1', 'elevenlabs.stable'),
    entry('scribe_v1_experimental', 'elevenlabs.nightly'),
    entry('scribe_v2_realtime', 'elevenlabs.scribeV2Realtime')
  ],
  soniox: [entry('async', 'soniox.async'), entry('realtime', 'soniox.realtime')],
  local: [
    entry('sensevoice-small', 'local.sensevoiceSmall'),
    entry('whisper-cpp-turbo', 'local.whisperTurbo'),
    entry('paraformer-zh', 'local.paraformerZh'),
    entry('paraformer-en', 'local.paraformerEn'),
    entry('parakeet-tdt-0.6b-v3', 'local.parakeetTdt'),
    entry('funasr-nano-llm', 'local.funasrNanoLlm', { suffix: 'FP32' }),
    entry('funasr-nano-llm-fp16', 'local.funasrNanoLlm', { suffix: 'FP16' }),
    entry('funasr-nano-llm-int8', 'local.funasrNanoLlm', { suffix: 'INT8' })
  ],
  groq: [entry('whisper-large-v3', 'groq.whisperLargeV3'), entry('whisper-large-v3-turbo', 'groq.whisperLargeV3Turbo')]
};

// The models offered for `provider`; an unknown provider gets Groq's. The FP16 FunASR model
// is not offered on macOS.
export function modelsFor(provider: string): ModelEntry[] {
  const models = CATALOGUE[provider] ?? CATALOGUE.groq;
  if (provider === 'local' && isMacOS()) return models.filter((model) => model.value !== 'funasr-nano-llm-fp16');
  return models;
}

export function firstModel(provider: string): string {
  return modelsFor(provider)[0]?.value ?? '';
}

export function hasModel(provider: string, model: string): boolean {
  return modelsFor(provider).some((entry) => entry.value === model);
}

// The label of a model entry, through the page's formatter.
export function modelLabel(entry: ModelEntry, format: (key: string) => string): string {
  const label = format(entry.labelKey);
  if (entry.suffixKey) return `${label} ${format(entry.suffixKey)}`;
  if (entry.suffix) return `${label} ${entry.suffix}`;
  return label;
}

const QWEN_LEGACY = ['qwen-audio-asr', 'qwen_audio_asr', 'qwen2-audio-asr', 'qwen-asr'];

export function mapQwenModel(model: string): string {
  return QWEN_LEGACY.includes(model.trim().toLowerCase()) ? 'qwen3-asr-flash' : model;
}

export function mapLocalModel(model: string): string {
  const trimmed = model.trim();
  return trimmed === 'whisper-large-v3-turbo' || trimmed === 'whisper-turbo' ? 'whisper-cpp-turbo' : model;
}

// A Volcano Engine model as chosen in the page.
export function mapVolcanoChosenModel(model: string): string {
  if (model === '') return 'seedasr-streaming';
  const lower = model.toLowerCase();
  if (lower === 'bigmodel' || lower === 'bigmodel-flash') return 'bigmodel-standard';
  // The catalogue's ids, and anything else, stay as typed.
  return model;
}

// A Volcano Engine model as loaded from the back end.
export function mapVolcanoLoadedModel(model: string): string {
  return model === 'bigmodel' || model === 'bigmodel-flash' ? 'bigmodel-standard' : model;
}

// The Volcano Engine variant the store keeps and saves: the standard models name it, the others
// have none, which counts as standard too.
export const VOLCANO_VARIANT = 'standard';

// A model chosen in the page for `provider`, mapped by the page-side rules.
export function mapChosenModel(provider: string, model: string): string {
  if (provider === 'volcanoengine') return mapVolcanoChosenModel(model);
  if (provider === 'local') return mapLocalModel(model);
  return model;
}

// A model saved in the back end for `provider`, mapped by the load-side rules.
export function mapSavedModel(provider: string, model: string): string {
  if (provider === 'volcanoengine') return mapVolcanoLoadedModel(model);
  if (provider === 'local') return mapLocalModel(model);
  return model;
}

// Validation of a model for a provider: legacy ids mapped; a known or non-empty id kept, an
// empty one replaced by the provider's first model.
export function validateModelForProvider(provider: string, model: string): string {
  let mapped = model;
  if (provider === 'qwen') mapped = mapQwenModel(model);
  if (provider === 'local') mapped = mapLocalModel(model);
  if (hasModel(provider, mapped) || mapped !== '') return mapped;
  return firstModel(provider);
}
