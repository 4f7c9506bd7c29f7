// The bubble's statuses, how a phase text of the back end maps to one, and the pure helpers of
// the bubble page (session ids, transcript lines, waveform points, vocabulary normalisation).

export type BubbleStatus =
  | 'preparing'
  | 'recording'
  | 'transcribing'
  | 'translating'
  | 'typing'
  | 'cancelling'
  | 'polishing'
  | 'polish-rejected'
  | 'pending-output';

export const STATUS_INFO: Record<BubbleStatus, { labelKey: string; processing: boolean; labelShown: boolean }> = {
  preparing: { labelKey: 'bubble.status.preparing', processing: false, labelShown: false },
  recording: { labelKey: 'bubble.status.recording', processing: false, labelShown: false },
  transcribing: { labelKey: 'bubble.status.transcribing', processing: true, labelShown: false },
  translating: { labelKey: 'bubble.status.translating', processing: true, labelShown: false },
  typing: { labelKey: 'bubble.status.typing', processing: true, labelShown: false },
  cancelling: { labelKey: 'bubble.status.cancelling', processing: true, labelShown: false },
  polishing: { labelKey: 'bubble.status.polishing', processing: true, labelShown: false },
  'polish-rejected': { labelKey: 'bubble.status.polishRejected', processing: false, labelShown: true },
  'pending-output': { labelKey: 'pending_output.reason.not_editable', processing: false, labelShown: false }
};

export function normalisePhase(phase: unknown): BubbleStatus {
  const text = typeof phase === 'string' ? phase.toLowerCase() : '';
  if (text.includes('pending')) return 'pending-output';
  if (text.includes('polish') && text.includes('reject')) return 'polish-rejected';
  if (text.includes('polish')) return 'polishing';
  if (text.startsWith('translat')) return 'translating';
  if (text.startsWith('record')) return 'recording';
  if (text.includes('typing')) return 'typing';
  if (text.includes('cancel')) return 'cancelling';
  if (text.startsWith('transcrib')) return 'transcribing';
  return 'preparing';
}

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

// A session id in lower case, or none for anything that is not a UUID.
export function sessionIdOf(value: unknown): string | null {
  return typeof value === 'string' && UUID.test(value) ? value.toLowerCase() : null;
}

export const MAX_LINES = 5;

// The last five non-empty trimmed lines of the event's lines, else of the text.
export function transcriptLines(lines: unknown, text: string): string[] {
  const source = Array.isArray(lines) ? lines.map(String) : text.split(/\r?\n/);
  return source.map((line) => line.trim()).filter((line) => line !== '').slice(-MAX_LINES);
}

const TRANSIENT_ERRORS = [
  'websocket protocol error',
  'sending after closing',
  'timeout',
  'timed out',
  'time out',
  'deadline exceeded',
  'socket error',
  'realtime audio chunk',
  '超时'
];

// An error of a live transcript that passes by itself and is not shown.
export function isTransientError(error: string): boolean {
  const lower = error.toLowerCase();
  return TRANSIENT_ERRORS.some((fragment) => lower.includes(fragment));
}

export const WAVEFORM_POINTS = 28;

// One waveform point from a level event.
export function waveformPoint(level: number, samples: unknown): number {
  const values = Array.isArray(samples) ? samples.filter((s): s is number => typeof s === 'number') : [];
  const value = values.length > 0 ? Math.sqrt(values.reduce((sum, s) => sum + s * s, 0) / values.length) : level;
  const v = Math.min(1, (Number.isFinite(value) ? value : 0) * 1.6);
  const w = Math.log10(1 + 5 * Math.max(0, v)) / Math.log10(6);
  return Math.tanh(1.5 * Math.pow(w, 0.6));
}

// Shifts the history left, appends the point and lets each point decay towards its right
// neighbour by at most 30 %.
export function pushWaveform(history: readonly number[], point: number): number[] {
  const next = [...history.slice(1), point];
  for (let i = next.length - 2; i >= 0; i--) next[i] = Math.max(next[i], 0.7 * next[i + 1]);
  return next;
}

// A vocabulary line or learned term in the one form both compare in.
export function normaliseVocabularyLine(line: string): string {
  const unquote = (text: string) => text.trim().replace(/^["'“”‘’]+|["'“”‘’]+$/g, '').trim();
  if (line.includes('->') || line.includes('→')) {
    const rule = line.replaceAll('→', '->');
    const at = rule.indexOf('->');
    const source = unquote(rule.slice(0, at));
    const target = unquote(rule.slice(at + 2));
    if (!source) return '';
    return target ? `${source} -> ${target}` : source;
  }
  return unquote(line.trim().replace(/^[\s,，]+|[\s,，]+$/g, ''));
}

// The vocabulary without the lines that match a learned term (ignoring case), or none when
// nothing matched.
export function withoutLearnedTerms(vocabulary: string, terms: readonly string[]): string | null {
  const learned = new Set(terms.map((term) => normaliseVocabularyLine(term).toLowerCase()).filter(Boolean));
  const lines = vocabulary.split(/\r?\n/);
  const kept = lines.filter((line) => {
    const normal = normaliseVocabularyLine(line).toLowerCase();
    return !(normal && learned.has(normal));
  });
  return kept.length === lines.length ? null : kept.join('\n');
}

// Whether an error text points at the Volcano Engine setup guide.
export function isGuideError(error: string): boolean {
  const at = error.indexOf('查看');
  return at >= 0 && (error.indexOf('帮助文档', at) > at || error.indexOf('详细教程', at) > at);
}

// Reasons whose text is only acknowledged (OK, maybe a settings action) rather than copied.
export const ACKNOWLEDGED_REASONS: readonly string[] = ['image_not_supported', 'error', 'notice'];

// The pending-output text area grows with its text from two to five lines (19.2 px each, 2 px
// padding above and below); it stops one pixel short of five lines and scrolls from there.
const PENDING_LINE_PX = 19.2;
const PENDING_PADDING_PX = 4;
export const PENDING_TEXT_MIN_PX = 2 * PENDING_LINE_PX + PENDING_PADDING_PX;
export const PENDING_TEXT_MAX_PX = 5 * PENDING_LINE_PX + PENDING_PADDING_PX - 1;

export function pendingTextHeight(contentPx: number): { height: number; overflowing: boolean } {
  const height = Math.min(PENDING_TEXT_MAX_PX, Math.max(PENDING_TEXT_MIN_PX, contentPx));
  return { height, overflowing: height >= PENDING_TEXT_MAX_PX };
}

// Whether the pending-output panel reminds of the paste-previous shortcut: not for acknowledged
// texts or answers, not once copied, and not when the text already fills the panel.
export function showsPasteHint(
  pending: { reason: string; copied: boolean; overflowing: boolean },
  keys: string | null
): boolean {
  if (!keys || ACKNOWLEDGED_REASONS.includes(pending.reason) || pending.reason === 'answer') return false;
  return !pending.copied && !pending.overflowing;
}
