import { describe, expect, it } from 'vitest';
import { chineseScript, presetFor, presetLabel, PROVIDER_PRESETS } from './presets';
import {
  averageTestSpeed,
  cleanList,
  normaliseEffort,
  providerAverageSpeed,
  readThinkingAlias,
  snapshotSpeeds,
  thinkingChanged,
  thinkingFromEffort,
  thinkingOffered
} from './provider_settings';

describe('provider presets', () => {
  it('lists the fifteen presets in menu order, an unknown id falling back to the custom one', () => {
    expect(PROVIDER_PRESETS.map((preset) => preset.id)).toEqual([
      'groq', 'gemini', 'openrouter', 'openai', 'cerebras', 'volcengine', 'deepseek', 'kimi', 'qwen',
      'fireworks', 'together', 'siliconflow', 'ollama', 'nvidia', 'custom'
    ]);
    expect(presetFor('nonsense').id).toBe('custom');
    expect(presetFor('custom').endpoint).toBe(presetFor('openai').endpoint);
    expect(presetFor('ollama').endpoint).toBe('http://localhost:11434/v1/chat/completions');
  });

  it.each([
    ['en', null, 'Qwen', 'Custom'],
    ['zh', 'hans', '通义千问 / Qwen', '自定义 / Custom'],
    ['ZH_cn', 'hans', '通义千问 / Qwen', '自定义 / Custom'],
    ['zh-Hant', 'hant', '通義千問 / Qwen', '自訂 / Custom'],
    ['zh-TW', 'hant', '通義千問 / Qwen', '自訂 / Custom'],
    ['zhx', null, 'Qwen', 'Custom']
  ])('locale %s labels the Chinese presets by its script', (locale, script, qwen, custom) => {
    expect(chineseScript(locale)).toBe(script);
    expect(presetLabel(presetFor('qwen'), locale)).toBe(qwen);
    expect(presetLabel(presetFor('custom'), locale)).toBe(custom);
    expect(presetLabel(presetFor('volcengine'), locale)).toBe(script ? '火山引擎 / Volcengine' : 'Volcengine');
  });
});

describe('thinking mode', () => {
  it.each([
    ['gemini', ' Gemini-2.5-Flash-Lite ', true],
    ['gemini', 'gemini-2.5-pro', false],
    ['openai', 'gemini-2.5-flash', false]
  ])('is offered for %s with %j: %s', (provider, model, offered) => {
    expect(thinkingOffered(provider, model)).toBe(offered);
  });

  it.each([
    ['gemini-2.5-flash:thinking', 'gemini-2.5-flash', true],
    ['GEMINI-2.5-FLASH@thinking', 'gemini-2.5-flash', true],
    [' gemini-2.5-flash-thinking ', 'gemini-2.5-flash', true],
    ['gemini-2.5-flash', 'gemini-2.5-flash', false],
    ['gemini-2.5-flash:think', 'gemini-2.5-flash:think', false]
  ])('reads %j as %s with thinking %s', (typed, model, thinking) => {
    expect(readThinkingAlias(typed)).toEqual({ model, thinking });
  });

  it.each([
    [' HIGH ', 'high', { on: true, level: 'high' }],
    ['none', 'none', { on: false, level: 'low' }],
    ['extreme', null, { on: false, level: 'low' }],
    [null, null, { on: false, level: 'low' }]
  ])('a stored effort %j applies as %j', (stored, normalised, thinking) => {
    expect(normaliseEffort(stored)).toBe(normalised);
    expect(thinkingFromEffort(normaliseEffort(stored))).toEqual(thinking);
  });

  it('counts as changed only when the switch differs from the stored effort', () => {
    expect(thinkingChanged(null, { on: false, level: 'low' })).toBe(false);
    expect(thinkingChanged('none', { on: false, level: 'medium' })).toBe(false);
    expect(thinkingChanged(null, { on: true, level: 'low' })).toBe(true);
    expect(thinkingChanged('low', { on: true, level: 'high' })).toBe(true);
    expect(thinkingChanged('high', { on: true, level: 'high' })).toBe(false);
  });
});

describe('snapshot lists and speeds', () => {
  it('trims saved entries, drops empty ones and keeps the first of duplicates', () => {
    expect(cleanList([' b ', 'a', '', '  ', 'b', 7, 'a'])).toEqual(['b', 'a']);
    expect(cleanList(null)).toEqual([]);
  });

  it('takes the stored speeds, else the last test under its model, else under the stored model', () => {
    expect(snapshotSpeeds({ model_tps: { a: 12, b: 0, c: -1 }, last_test: { tokens_per_second: 99, model: 'x' } })).toEqual({ a: 12 });
    expect(snapshotSpeeds({ model_tps: {}, last_test: { tokens_per_second: 40, model: 'x' } })).toEqual({ x: 40 });
    expect(snapshotSpeeds({ model: 'm', last_test: { tokens_per_second: 40 } })).toEqual({ m: 40 });
    expect(snapshotSpeeds({ model: 'm', last_test: { tokens_per_second: 0 } })).toEqual({});
  });

  it('averages a provider over its positive stored speeds, else its last test', () => {
    expect(providerAverageSpeed({ model_tps: { a: 10, b: 30, c: 0 } })).toBe(20);
    expect(providerAverageSpeed({ last_test: { tokens_per_second: 7 } })).toBe(7);
    expect(providerAverageSpeed({})).toBeNull();
  });

  it.each([
    [[10, 20, 30], 25],
    [[30, 10, 20], 25],
    [[42], 42],
    [[5, 15], 15],
    [[], null]
  ])('a test measuring %j records %s', (speeds, average) => {
    expect(averageTestSpeed(speeds)).toBe(average);
  });
});
