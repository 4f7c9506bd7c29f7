// The rules of the polishing provider dialog that need no page: thinking mode and reasoning
// effort, the saved lists of a provider's snapshot, and the measured speeds.

export const REASONING_LEVELS = ['none', 'low', 'medium', 'high'] as const;
export type ReasoningLevel = (typeof REASONING_LEVELS)[number];

export interface Thinking {
  on: boolean;
  level: ReasoningLevel;
}

// Thinking mode exists only for Gemini's 2.5 Flash family.
export function thinkingOffered(provider: string, model: string): boolean {
  return provider === 'gemini' && model.trim().toLowerCase().startsWith('gemini-2.5-flash');
}

const THINKING_ALIASES = ['gemini-2.5-flash-thinking', 'gemini-2.5-flash:thinking', 'gemini-2.5-flash@thinking'];

// A model id that names thinking in its spelling is the plain model with thinking on.
export function readThinkingAlias(model: string): { model: string; thinking: boolean } {
  const trimmed = model.trim();
  if (THINKING_ALIASES.includes(trimmed.toLowerCase())) return { model: 'gemini-2.5-flash', thinking: true };
  return { model: trimmed, thinking: false };
}

// A stored effort: one of the four levels after trimming and lower-casing, else none.
export function normaliseEffort(effort: unknown): ReasoningLevel | null {
  if (typeof effort !== 'string') return null;
  const level = effort.trim().toLowerCase();
  return (REASONING_LEVELS as readonly string[]).includes(level) ? (level as ReasoningLevel) : null;
}

// The switch as a stored effort sets it: a level other than "none" turns thinking on at that
// level; otherwise thinking is off, at the default level "low".
export function thinkingFromEffort(effort: ReasoningLevel | null): Thinking {
  if (effort && effort !== 'none') return { on: true, level: effort };
  return { on: false, level: 'low' };
}

export function effortOfSwitch(thinking: Thinking): ReasoningLevel {
  return thinking.on ? thinking.level : 'none';
}

// Whether the switch differs from what is stored (no stored effort counts as "none").
export function thinkingChanged(stored: ReasoningLevel | null, thinking: Thinking): boolean {
  return (stored ?? 'none') !== effortOfSwitch(thinking);
}

// A saved list as the dialog keeps it: trimmed, without empty entries, first of duplicates kept.
export function cleanList(values: unknown): string[] {
  if (!Array.isArray(values)) return [];
  const seen = new Set<string>();
  for (const value of values) {
    if (typeof value !== 'string') continue;
    const trimmed = value.trim();
    if (trimmed) seen.add(trimmed);
  }
  return [...seen];
}

// The answer of `get_ai_polishing_provider_snapshot`, as far as the dialog reads it.
export interface ProviderSnapshot {
  endpoint?: string | null;
  api_key?: string | null;
  model?: string | null;
  reasoning_effort?: string | null;
  custom_models?: unknown;
  custom_endpoints?: unknown;
  model_tps?: Record<string, unknown> | null;
  last_test?: { tokens_per_second?: unknown; model?: unknown } | null;
}

const positive = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value) && value > 0;

// The measured speeds of a snapshot by model: every positive stored speed, else the last test's
// speed under its model (else the stored model).
export function snapshotSpeeds(snapshot: ProviderSnapshot): Record<string, number> {
  const speeds: Record<string, number> = {};
  for (const [model, tps] of Object.entries(snapshot.model_tps ?? {})) if (positive(tps)) speeds[model] = tps;
  if (Object.keys(speeds).length > 0) return speeds;
  const last = snapshot.last_test;
  if (last && positive(last.tokens_per_second)) {
    const model = typeof last.model === 'string' && last.model ? last.model : (snapshot.model ?? '');
    if (model) speeds[model] = last.tokens_per_second;
  }
  return speeds;
}

// A provider's speed for the provider menu: the mean of its stored speeds, else its last test's.
export function providerAverageSpeed(snapshot: ProviderSnapshot): number | null {
  const stored = Object.values(snapshot.model_tps ?? {}).filter(positive);
  if (stored.length > 0) return stored.reduce((sum, tps) => sum + tps, 0) / stored.length;
  const last = snapshot.last_test?.tokens_per_second;
  return positive(last) ? last : null;
}

// The speed a test records: the runs' speeds sorted, the slowest dropped when there are two or
// more (it usually carries the connection set-up), the rest averaged.
export function averageTestSpeed(speeds: number[]): number | null {
  if (speeds.length === 0) return null;
  const kept = [...speeds].sort((a, b) => a - b).slice(speeds.length >= 2 ? 1 : 0);
  return kept.reduce((sum, tps) => sum + tps, 0) / kept.length;
}

export function formatSpeed(tps: number): string {
  return `${tps.toFixed(1)} t/s`;
}

export const speedKey = (provider: string, model: string): string => `${provider}:${model}`;
