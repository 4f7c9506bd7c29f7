// The input languages each provider offers, asked of the back end once per provider and page.
import { CommandBindings } from '$bindings';

export interface LanguageOption {
  value: string;
  label: string;
  disabled: boolean;
}

export const FALLBACK_LANGUAGE_OPTIONS: readonly LanguageOption[] = [{ value: 'auto', label: 'Auto', disabled: false }];

const TIMEOUT_MS = 5000;

const cache = new Map<string, LanguageOption[]>();
const inFlight = new Map<string, Promise<LanguageOption[]>>();

function toOptions(pairs: unknown): LanguageOption[] {
  if (!Array.isArray(pairs)) throw new Error('language options are not a list');
  return pairs.map((pair) => {
    const [value, label] = pair as [string, string];
    return { value, label: value === 'auto' ? 'Auto' : label, disabled: false };
  });
}

async function request(provider: string): Promise<LanguageOption[]> {
  let timedOut = false;
  const timer = new Promise<'timeout'>((resolve) =>
    setTimeout(() => {
      timedOut = true;
      resolve('timeout');
    }, TIMEOUT_MS)
  );
  const answer = CommandBindings.getProviderLanguageOptions<[string, string][]>(provider).then((result) => {
    if (result.status === 'error') throw result.error;
    return toOptions(result.data);
  });
  try {
    const first = await Promise.race([answer, timer]);
    if (first === 'timeout') {
      answer.then(
        () => console.warn(`Language options for ${provider} arrived after the time-out and were discarded`),
        () => {}
      );
      return [...FALLBACK_LANGUAGE_OPTIONS];
    }
    if (!timedOut) cache.set(provider, first);
    return first;
  } catch (error) {
    console.error('Failed to get language options from backend:', error);
    return [...FALLBACK_LANGUAGE_OPTIONS];
  }
}

export function languageOptionsFor(provider: string): Promise<LanguageOption[]> {
  const cached = cache.get(provider);
  if (cached) return Promise.resolve(cached);
  let pending = inFlight.get(provider);
  if (!pending) {
    pending = request(provider).finally(() => inFlight.delete(provider));
    inFlight.set(provider, pending);
  }
  return pending;
}

// The code to keep when the options change: `current` when it is an enabled option, else the
// first enabled one, else "auto".
export function keepLanguage(current: string, options: readonly LanguageOption[]): string {
  const enabled = options.filter((option) => !option.disabled);
  if (enabled.some((option) => option.value === current)) return current;
  return enabled[0]?.value ?? 'auto';
}

export function clearLanguageOptionsCache(): void {
  cache.clear();
  inFlight.clear();
}
