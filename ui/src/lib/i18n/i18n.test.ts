import { readFileSync } from 'node:fs';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { addMessages, format } from 'svelte-i18n';
import { ScriptedTransport } from '$lib/testing/scripted_transport';
import { changeLanguage, initializeI18n, locale, translate } from './index';
import { en } from './en';
import { languageForTag } from './languages';
import { get } from 'svelte/store';

let bridge: ScriptedTransport;
let root: { lang: string; dir: string };

beforeEach(() => {
  bridge = new ScriptedTransport().install();
  root = { lang: '', dir: '' };
  vi.stubGlobal('document', { documentElement: root });
});

afterEach(async () => {
  vi.unstubAllGlobals();
  await changeLanguage('en', false);
  delete (globalThis as { __MURMURPAD__?: unknown }).__MURMURPAD__;
});

// Every message of a dictionary by its dotted key (a list counts as one message).
function leaves(record: Record<string, unknown>, prefix = ''): string[] {
  return Object.entries(record).flatMap(([key, value]) =>
    typeof value === 'object' && value !== null && !Array.isArray(value)
      ? leaves(value as Record<string, unknown>, `${prefix}${key}.`)
      : [`${prefix}${key}`]
  );
}

describe('the English dictionary', () => {
  it('holds exactly the key vocabulary in its 35 namespaces', () => {
    const vocabulary = readFileSync(new URL('./key_vocabulary.txt', import.meta.url), 'utf8').trim().split('\n');
    expect(vocabulary).toHaveLength(1264);
    expect(Object.keys(en)).toHaveLength(35);
    expect(leaves(en).sort()).toEqual([...vocabulary].sort());
  });

  it('has only texts, except the list of daily messages', () => {
    const daily = (en.stats as Record<string, unknown>).daily_messages;
    expect(Array.isArray(daily) && daily.length).toBe(20);
    for (const key of leaves(en)) {
      if (key === 'stats.daily_messages') continue;
      const value = key.split('.').reduce<unknown>((node, part) => (node as Record<string, unknown>)[part], en);
      expect(typeof value, key).toBe('string');
      expect((value as string).length, key).toBeGreaterThan(0);
    }
  });

  it('writes the product name the same way everywhere', () => {
    const all = JSON.stringify(en);
    expect(all).not.toMatch(/MurmurPad|Murmur Pad|MURMURPAD/);
    expect(translate('app.name')).toBe('Murmurpad');
  });
});

describe('choosing the interface language', () => {
  it.each([
    ['zh-HK', 'zh-Hant'],
    ['zh-TW', 'zh-Hant'],
    ['zh-SG', 'zh-Hans'],
    ['zh', 'zh-Hans'],
    ['pt-BR', 'pt'],
    ['ar-EG', 'ar'],
    ['sv', 'en'],
    ['', 'en']
  ])('maps the webview language %j to %j', (tag, code) => {
    expect(languageForTag(tag)).toBe(code);
  });

  it('takes the stored language, else the webview one, and sets the direction', async () => {
    bridge.answer('get_ui_language', 'ar');
    expect(await initializeI18n()).toBe('ar');
    expect(root).toEqual({ lang: 'ar', dir: 'rtl' });
    await changeLanguage('en', false);
    expect(root).toEqual({ lang: 'en', dir: 'ltr' });

    bridge.answer('get_ui_language', 'xx');
    vi.stubGlobal('navigator', { language: 'zh-HK', languages: [] });
    expect(await initializeI18n()).toBe('zh-Hant');
    bridge.fail('get_ui_language', 'not available yet');
    vi.stubGlobal('navigator', { language: '', languages: ['pt-BR'] });
    expect(await initializeI18n()).toBe('pt');
  });

  it('ignores unknown codes and keeps a language whose save failed', async () => {
    bridge.fail('save_ui_language', 'unsupported language: th');
    await changeLanguage('th');
    expect(get(locale)).toBe('th');
    expect(bridge.callsOf('save_ui_language')).toEqual([{ language: 'th' }]);
    await changeLanguage('klingon');
    expect(get(locale)).toBe('th');
    await changeLanguage('ja', false);
    expect(bridge.callsOf('save_ui_language')).toHaveLength(1);
  });
});

describe('looking up and formatting messages', () => {
  it('walks the chain from the regional code to its language, then English, then the default', async () => {
    addMessages('zh', { lookupProbe: { both: '中文', onlyZh: '只有中文' } });
    addMessages('zh-Hant', { lookupProbe: { both: '繁體' } });
    await changeLanguage('zh-Hant', false);
    expect(translate('lookupProbe.both')).toBe('繁體');
    expect(translate('lookupProbe.onlyZh')).toBe('只有中文');
    expect(translate('common.cancel')).toBe('取消');
    expect(translate('tray.menu.quit')).toBe('結束程式');
    addMessages('en', { lookupProbe: { onlyEn: 'English only' } });
    expect(translate('lookupProbe.onlyEn')).toBe('English only');
    expect(get(format)('lookupProbe.nowhere', { default: 'the default' })).toBe('the default');
    expect(translate('lookupProbe.nowhere')).toBe('lookupProbe.nowhere');
  });

  it('loads a language on first use, before the page shows it', async () => {
    await changeLanguage('zh-Hans', false);
    expect(get(locale)).toBe('zh-Hans');
    expect(translate('common.cancel')).toBe('取消');
    expect(translate('apiKeyStatus.failed', { provider: 'Mistral', error: '401' })).toBe('❌ Mistral API 密钥测试失败：401');
  });

  it('formats placeholders by ICU rules and keeps a broken message', () => {
    expect(translate('apiKeyStatus.failed', { provider: 'Mistral', error: '401' })).toBe('❌ Mistral API key test failed: 401');
    expect(translate('bubble.vocabAddedMultiple', { word: 'Kubernetes', count: 2 })).toBe('New word: Kubernetes +2');
    addMessages('en', { lookupProbe: { broken: 'Hello {name' } });
    expect(translate('lookupProbe.broken', { name: 'x' })).toBe('Hello {name');
  });
});
