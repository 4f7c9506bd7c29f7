import { describe, expect, it } from 'vitest';
import enStyles from '$lib/i18n/en/styles.json';
import zhStyles from '$lib/i18n/zh-Hans/styles.json';
import { normalizeSampleText, type Lookup } from './builtin_texts';
import { userStyle } from './style_fixture';
import {
  clampContextRounds,
  clampMinWords,
  clampSimilarityThreshold,
  effectivePolishing,
  openedFields,
  promptDiffersFromDefault,
  promptTestRequest,
  promptVerdict,
  punctuationExample,
  relocalisedFields,
  similarityPercent,
  styleToSave,
  withEditorDefaults,
  withoutParentheses
} from './style_editor';
import type { Style } from './style_types';

const lookupIn =
  (dictionary: Record<string, unknown>): Lookup =>
  (key) => {
    const value = key
      .replace(/^styles\./, '')
      .split('.')
      .reduce<unknown>((node, part) => (node as Record<string, unknown> | undefined)?.[part], dictionary);
    return typeof value === 'string' ? value : undefined;
  };
const zh = lookupIn(zhStyles);
const en = lookupIn(enStyles);

// The stored built-in formal work style, with the English texts it was created with.
const builtinWork = (): Style => ({
  ...userStyle('work', 'work_formal'),
  is_builtin: true,
  order: 0,
  name: 'Formal.',
  tagline: 'Caps + Punctuation',
  example_text: enStyles.examples.work.formal,
  example_source_text: normalizeSampleText(enStyles.examples.work.formal)
});

describe('the numbers of a style', () => {
  it.each([
    [7, 5, 7, 1],
    [80, 5, 50, 1],
    [-2, 0, 0, 0.1],
    [2.6, 3, 3, 1],
    ['x', 0, 0, 0.1],
    [0, 0, 0, 0.1],
    [0.33, 0, 0, 0.35],
    [0.26, 0, 0, 0.25],
    ['0.8', 1, 1, 0.8]
  ])('%j gives context %j, minimum words %j and threshold %j', (value, rounds, words, threshold) => {
    expect(clampContextRounds(value)).toBe(rounds);
    expect(clampMinWords(value)).toBe(words);
    expect(clampSimilarityThreshold(value)).toBe(threshold);
  });
});

describe('opening and saving a built-in style in another language', () => {
  it('shows the localised texts and saves the stored ones when nothing was typed', () => {
    const stored = builtinWork();
    const { texts, edited } = openedFields(stored, zh);
    expect(texts).toEqual({
      name: zhStyles.builtin.formal,
      tagline: zhStyles.taglines.capsPunctuation,
      example: zhStyles.examples.work.formal,
      sample: normalizeSampleText(zhStyles.examples.work.formal)
    });
    expect(edited).toEqual({ name: false, tagline: false, example: false, sample: false });
    expect(styleToSave(withEditorDefaults(stored), texts, edited)).toEqual(withEditorDefaults(stored));
  });

  it('saves the fields the user typed, and a sample derived from an edited example', () => {
    const stored = builtinWork();
    const { texts, edited } = openedFields(stored, zh);
    const saved = styleToSave(withEditorDefaults(stored), { ...texts, name: '正式 2', example: 'Hello, World!' }, { ...edited, name: true, example: true });
    expect(saved).toMatchObject({ name: '正式 2', tagline: 'Caps + Punctuation', example_text: 'Hello, World!', example_source_text: 'hello world' });
  });

  it('keeps a sample input of the user’s own and follows a language change elsewhere', () => {
    const stored = { ...builtinWork(), example_source_text: 'my own words' };
    const opened = openedFields(stored, zh);
    expect(opened.texts.sample).toBe('my own words');
    expect(opened.edited.sample).toBe(true);
    const typedName = { ...opened.edited, name: true };
    const english = relocalisedFields(stored, { ...opened.texts, name: 'Mine' }, typedName, en);
    expect(english).toEqual({ name: 'Mine', tagline: enStyles.taglines.capsPunctuation, example: enStyles.examples.work.formal, sample: 'my own words' });
  });

  it('fills absent fields so that an untouched style compares equal to itself', () => {
    const bare = { ...builtinWork(), ai_polishing: { enabled: true }, text_processing: { enabled: false } } as Style;
    const filled = withEditorDefaults(bare);
    expect(filled.ai_polishing).toMatchObject({ context_rounds: 0, min_words: 0, similarity_threshold: 0.25, check_similarity: false });
    expect(filled.text_processing).toMatchObject({ line_breaks_max_words: 10, line_breaks_max_cjk: 18, punctuation_word_threshold: 6, punctuation_character_threshold: 15 });
    expect(bare.ai_polishing).toEqual({ enabled: true });
  });
});

describe('the prompt test', () => {
  it('sends the sample (else the normalised example), the prompt (else the default) and the style model only when chosen', () => {
    const style = withEditorDefaults(userStyle('work', 'w'));
    const texts = { name: '', tagline: '', example: 'Hi, there!', sample: '  ' };
    expect(promptTestRequest(style, texts, ' Default prompt ')).toEqual({
      text: 'hi there',
      prompt: 'Default prompt',
      provider: null,
      model: null,
      temperature: null,
      similarityThreshold: 0.25
    });
    style.ai_polishing = { ...style.ai_polishing, use_style_model: true, provider: 'openai', model: 'gpt-4o-mini', prompt: ' Mine ' };
    expect(promptTestRequest(style, { ...texts, sample: ' spoken ' }, 'Default')).toMatchObject({
      text: 'spoken',
      prompt: 'Mine',
      provider: 'openai',
      model: 'gpt-4o-mini',
      temperature: 0.7
    });
  });

  it.each([
    [{ score: 0.875, is_valid: true, metrics: { question_pattern: 0, change_rate: 0.5 } }, false, 'questionAnswer'],
    [{ score: 0.1, is_valid: false, metrics: { question_pattern: 1, change_rate: 0.5 } }, true, 'invalid'],
    [{ score: 0.1, is_valid: false, metrics: { question_pattern: 0, change_rate: 1 } }, false, 'noIssues'],
    [{ score: 0.9, is_valid: true, metrics: null }, true, 'noIssues']
  ])('%j with validation %j reads %s', (result, validating, verdict) => {
    expect(promptVerdict(result, validating)).toBe(verdict);
  });

  it('shows the score with one decimal', () => {
    expect(similarityPercent(0.8754)).toBe('87.5%');
    expect(similarityPercent(1)).toBe('100.0%');
  });
});

describe('texts around the prompt', () => {
  it('offers the default prompt back only when it differs apart from white space', () => {
    expect(promptDiffersFromDefault('  Be brief.\n', 'Be brief.')).toBe(false);
    expect(promptDiffersFromDefault('Be long.', 'Be brief.')).toBe(true);
    expect(promptDiffersFromDefault('Be long.', null)).toBe(false);
  });

  it('names the polishing model, else the provider default, else the provider', () => {
    const style = withEditorDefaults(userStyle('work', 'w'));
    expect(effectivePolishing(style, { provider: 'groq', model: null, temperature: 0.7 })).toEqual({ provider: 'groq', model: 'openai/gpt-oss-20b' });
    expect(effectivePolishing(style, { provider: 'custom', model: ' ', temperature: 0.7 })).toEqual({ provider: 'custom', model: 'custom' });
    style.ai_polishing = { ...style.ai_polishing, use_style_model: true, provider: 'deepseek', model: null };
    expect(effectivePolishing(style, { provider: 'groq', model: 'x', temperature: 0.7 })).toEqual({ provider: 'deepseek', model: 'deepseek-chat' });
  });

  it.each([
    [0, 'Hello world.', 'Hello world.', true],
    [6, 'Hello world.', 'Hello world', false],
    [2, 'Hello world', 'Hello world.', false]
  ])('a word threshold of %i turns %j into %j', (threshold, from, to, disabled) => {
    expect(punctuationExample(threshold, 'Hello world.', 'Hello world')).toEqual({ from, to, disabled });
  });

  it('drops the parenthesised parts of the validation label', () => {
    expect(withoutParentheses('Validate input text (bypass if too different)')).toBe('Validate input text');
    expect(withoutParentheses('校验输入文本（差异过大时跳过）')).toBe('校验输入文本');
  });
});
