// The models view's filters: which cards each keeps, and the model a filter picks for a provider.
import { isRealtimeModel } from './realtime_models';

export const FILTERS = ['all', 'online', 'local', 'api', 'fast', 'accurate', 'realtime'] as const;
export type ModelFilter = (typeof FILTERS)[number];

export function isFilter(value: unknown): value is ModelFilter {
  return typeof value === 'string' && (FILTERS as readonly string[]).includes(value);
}

const CLOUD_FILTER_MODELS: Record<string, Partial<Record<ModelFilter, string>>> = {
  groq: { fast: 'whisper-large-v3-turbo', accurate: 'whisper-large-v3' },
  mistral: { fast: 'voxtral-mini-latest', accurate: 'voxtral-small-latest' },
  volcanoengine: { fast: 'seedasr-streaming', accurate: 'seedasr-standard', realtime: 'seedasr-streaming' },
  qwen: { fast: 'qwen3-asr-flash', accurate: 'qwen3-asr-flash', realtime: 'qwen3-asr-flash-realtime' },
  elevenlabs: { realtime: 'scribe_v2_realtime' },
  soniox: { realtime: 'realtime' }
};

const includesAny = (id: string, parts: string[]) => parts.some((part) => id.includes(part));

// Whether a local model id belongs under a speed or quality filter.
export function localMatches(filter: ModelFilter, id: string): boolean {
  switch (filter) {
    case 'fast':
      return includesAny(id, ['small', 'turbo', 'flash', 'int8']) || id === 'paraformer-zh';
    case 'accurate':
      return includesAny(id, ['large', 'paraformer', 'sensevoice', 'funasr-nano']);
    case 'realtime':
      return isRealtimeModel('local', id);
    default:
      return false;
  }
}

// The model a filter picks for a provider, or none ("all", "online", "local" and "api" pick none).
export function filterModel(filter: ModelFilter, provider: string, localOptions: string[]): string | null {
  if (provider !== 'local') return CLOUD_FILTER_MODELS[provider]?.[filter] ?? null;
  let pick: string | undefined;
  if (filter === 'fast') pick = localOptions.find((id) => includesAny(id, ['int8', 'small', 'turbo', 'flash']) || id === 'paraformer-zh');
  if (filter === 'accurate') pick = localOptions.find((id) => localMatches('accurate', id));
  if (filter === 'realtime') pick = localOptions.find((id) => isRealtimeModel('local', id));
  return pick ?? null;
}

export function providerHasFilterModel(filter: ModelFilter, provider: string): boolean {
  return provider !== 'local' && Boolean(CLOUD_FILTER_MODELS[provider]?.[filter]);
}
