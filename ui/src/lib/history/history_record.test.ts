import { describe, expect, it, vi, afterEach } from 'vitest';
import { audioFileName, durationLabel, exportFileName, polishState, polishTargetText, type HistoryRecord } from './history_record';
import { modelLabel } from './model_label';
import { editOutcome, replaceOrPrepend } from './record_edit';
import { DebouncedQuery, filterRecords, groupByDay, SEARCH_DELAY_MS, timeOfDay } from './history_groups';

function record(fields: Partial<HistoryRecord>): HistoryRecord {
  return { id: 'r1', timestamp: '2026-12-16T09:30:05Z', text: 'hello', ...fields };
}

afterEach(() => vi.useRealTimers());

describe('polish state', () => {
  it.each([
    [{ original_text: 'raw', is_ai_polished: true }, 'undo'],
    [{ original_text: 'raw', is_ai_polished: false, ai_polished_text: 'nice' }, 'redo'],
    [{ original_text: 'raw', is_ai_polished: false }, 'disabled'],
    [{ is_ai_polished: true, ai_polished_text: 'nice' }, 'disabled']
  ])('%o is %s', (fields, state) => expect(polishState(record(fields))).toBe(state));

  it('copies the text the record switches to', () => {
    const polished = record({ text: 'Nice.', original_text: 'raw', ai_polished_text: 'Nice.' });
    expect(polishTargetText(polished, 'undo')).toBe('raw');
    expect(polishTargetText(polished, 'redo')).toBe('Nice.');
    expect(polishTargetText(record({ text: 'only' }), 'redo')).toBe('only');
  });
});

describe('model label', () => {
  const translate = (key: string) => (key === 'providers.volcanoengine' ? 'Doubao' : key);
  it.each([
    ['groq', 'whisper-large-v3-turbo', 'Groq Whisper L-V3 Turbo'],
    ['elevenlabs', 'scribe_v2_realtime', 'ElevenLabs Scribe v2 Realtime'],
    ['assemblyai', 'universal', 'AssemblyAI Universal'],
    ['volcanoengine', 'bigmodel', 'Doubao 标准识别 1.0'],
    ['volcanoengine', 'seedasr-streaming', 'Doubao 流式识别 2.0'],
    ['local', 'sensevoice', 'local SenseVoice Small'],
    ['soniox', 'stt-rt-v3', 'soniox stt-rt-v3'],
    [null, 'parakeet-tdt-0.6b-v3', 'Parakeet TDT 0.6B v3'],
    [null, 'bigmodel', 'BigModel']
  ])('%s / %s reads %s', (provider, model, label) => expect(modelLabel(provider, model, translate)).toBe(label));
});

describe('file names and durations', () => {
  it('stamps the export with the UTC time', () => {
    expect(exportFileName(new Date(Date.UTC(2026, 0, 2, 3, 4, 5)), 'txt')).toBe('Murmurpad_20260102_030405.txt');
    expect(exportFileName(new Date(Date.UTC(2026, 11, 31, 23, 59, 59)), 'md')).toBe('Murmurpad_20261231_235959.md');
  });

  it('names the audio after the local time and the length', () => {
    const at = new Date(2026, 11, 16, 9, 30, 5);
    expect(audioFileName({ timestamp: at.toISOString(), duration_ms: 4_600 })).toBe('Murmurpad_20261216_093005_5s.wav');
    expect(audioFileName({ timestamp: at.toISOString(), duration_ms: 65_200 })).toBe('Murmurpad_20261216_093005_1m5s.wav');
  });

  it.each([
    [4_400, '4s'],
    [59_600, '1m 0s'],
    [125_000, '2m 5s']
  ])('%d ms play for %s', (ms, text) => {
    expect(durationLabel(ms, { seconds: 's', minutes: 'm' })).toBe(text);
  });
});

describe('editing', () => {
  it.each([
    ['  hello  ', 'hello', { kind: 'unchanged' }],
    ['hello', '  hello\n', { kind: 'unchanged' }],
    ['   ', 'hello', { kind: 'empty' }],
    [' hello there ', 'hello', { kind: 'send', text: 'hello there' }]
  ])('%j over %j', (edit, stored, outcome) => expect(editOutcome(edit, { text: stored })).toEqual(outcome));

  it('replaces a record in place, merging fields, or puts a new one first', () => {
    const list = [record({ id: 'a', model: 'm' }), record({ id: 'b' })];
    expect(replaceOrPrepend(list, record({ id: 'b', text: 'new' })).map((r) => [r.id, r.text])).toEqual([
      ['a', 'hello'],
      ['b', 'new']
    ]);
    expect(replaceOrPrepend(list, { id: 'a', timestamp: 0, text: 'x' })[0].model).toBe('m');
    expect(replaceOrPrepend(list, record({ id: 'c' })).map((r) => r.id)).toEqual(['c', 'a', 'b']);
  });
});

describe('search and days', () => {
  it('filters by text in any letter case', () => {
    const list = [record({ id: 'a', text: 'Meeting NOTES' }), record({ id: 'b', text: 'groceries' })];
    expect(filterRecords(list, 'notes').map((r) => r.id)).toEqual(['a']);
    expect(filterRecords(list, '')).toHaveLength(2);
  });

  it('applies the query 300 ms after the last keystroke, and clearing at once', () => {
    vi.useFakeTimers();
    const applied: string[] = [];
    const query = new DebouncedQuery((value) => applied.push(value));
    query.input('me');
    vi.advanceTimersByTime(200);
    query.input('meet');
    vi.advanceTimersByTime(SEARCH_DELAY_MS - 1);
    expect(applied).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(applied).toEqual(['meet']);
    query.input('x');
    query.input('');
    vi.advanceTimersByTime(SEARCH_DELAY_MS);
    expect(applied).toEqual(['meet', '']);
  });

  it('groups by local day in order of first appearance', () => {
    const now = new Date(2026, 11, 16, 12, 0);
    const at = (day: number, hour: number) => new Date(2026, 11, day, hour).toISOString();
    const list = [
      record({ id: 'a', timestamp: at(16, 11) }),
      record({ id: 'b', timestamp: at(15, 23) }),
      record({ id: 'c', timestamp: at(16, 1) }),
      record({ id: 'd', timestamp: at(3, 9) })
    ];
    const labels = { today: 'Today', yesterday: 'Yesterday' };
    expect(groupByDay(list, now, 'en', labels).map((g) => [g.title, g.records.map((r) => r.id)])).toEqual([
      ['Today', ['a', 'c']],
      ['Yesterday', ['b']],
      ['December 3, 2026', ['d']]
    ]);
    expect(groupByDay([list[3]], now, 'zh-Hans', labels)[0].title).toBe('2026年12月3日');
    expect(groupByDay([list[3]], now, 'de', labels)[0].title).toBe('3. Dezember 2026');
  });

  it.each([
    ['en', /^2:50\sPM$/],
    ['de', /^14:50$/],
    ['ja', /^14:50$/],
    // Arabic digits or Latin ones, as the locale data has it; the evening mark is Arabic.
    ['ar', /^(2:50|٢:٥٠)\sم$/],
    ['zh-Hans', /^(14:50|下午2:50)$/]
  ])('writes the time of day in %s', (uiLocale, text) => {
    const at = new Date(2026, 11, 16, 14, 50);
    expect(timeOfDay(record({ timestamp: at.toISOString() }), uiLocale)).toMatch(text);
  });
});
