// The dialog's status box shows markup: the verdict and the speeds are emphasised (the box
// colours its <strong> elements by the test state). The templates are our own dictionary texts;
// every value placed in them (answers, errors, model counts) is escaped first.
import { translate } from '$lib/i18n';
import { formatSpeed } from './provider_settings';

export function escapeHtml(text: string): string {
  return text
    .replaceAll('&', '&amp;')
    .replaceAll('<', '&lt;')
    .replaceAll('>', '&gt;')
    .replaceAll('"', '&quot;')
    .replaceAll("'", '&#39;');
}

const strong = (markup: string): string => `<strong>${markup}</strong>`;

// A dictionary template with markup values: formatted with tokens in the values' places, the
// tokens then replaced, so ICU formatting never sees (or mangles) the inserted markup.
function template(key: string, values: Record<string, string>): string {
  const tokens: Record<string, string> = {};
  const names = Object.keys(values);
  names.forEach((name, i) => (tokens[name] = `\u0001${i}\u0001`));
  let markup = translate(key, tokens);
  names.forEach((name, i) => (markup = markup.replaceAll(`\u0001${i}\u0001`, values[name])));
  return markup;
}

// "#1: 10.0 t/s, #2: 0.0 t/s"; a run without a speed shows 0.
export function runResults(speeds: (number | null)[]): string {
  return speeds.map((tps, i) => `#${i + 1}: ${strong(formatSpeed(tps ?? 0))}`).join(', ');
}

export function testingMessage(current: number, total: number, speeds: (number | null)[]): string {
  const numbers = { current: String(current), total: String(total) };
  if (speeds.length === 0) return template('styles.providerConfig.testingRun', numbers);
  return template('styles.providerConfig.testingRunWithResults', { ...numbers, results: runResults(speeds) });
}

export function runDoneMessage(current: number, total: number, speeds: (number | null)[]): string {
  return template('styles.providerConfig.testRunDone', {
    current: String(current),
    total: String(total),
    results: runResults(speeds)
  });
}

export function successMessage(average: number | null): string {
  if (average === null) return escapeHtml(translate('styles.providerConfig.testSuccess'));
  return template('styles.providerConfig.testSuccessWithAvgTps', { tps: strong(formatSpeed(average)) });
}

export function failureMessage(error: string): string {
  return template('styles.providerConfig.testFailed', { error: escapeHtml(error) });
}

export function plainMessage(text: string): string {
  return escapeHtml(text);
}

export const UNKNOWN_ERROR = 'Unknown error';

export function foundModelsMessage(count: number): string {
  return strong(escapeHtml(translate('styles.providerConfig.foundModels', { count })));
}

// The error text of a failed answer or a thrown failure.
export function errorText(error: unknown, fallback = UNKNOWN_ERROR): string {
  if (error instanceof Error) return error.message || fallback;
  if (typeof error === 'string') return error || fallback;
  if (error && typeof error === 'object') {
    const { message, error: inner } = error as { message?: unknown; error?: unknown };
    if (typeof message === 'string' && message) return message;
    if (typeof inner === 'string' && inner) return inner;
  }
  return fallback;
}
