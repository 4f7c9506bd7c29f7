import { describe, expect, it } from 'vitest';
import { HELP_ADDRESSES, helpSections } from './help_links';
import { TARGET_LANGUAGES, targetLanguageLabelKey } from './target_languages';
import { mustConfirmSwitch, type ViewId } from './views';
import { en } from '$lib/i18n/en';

describe('the unsaved-style guard', () => {
  const cases: [ViewId, ViewId, boolean, boolean][] = [
    ['styles', 'models', true, true],
    ['styles', 'home', true, true],
    ['styles', 'styles', true, false],
    ['styles', 'models', false, false],
    ['home', 'vocabulary', true, false]
  ];
  it.each(cases)('from %s to %s with unsaved=%s asks: %s', (from, to, unsaved, asks) => {
    expect(mustConfirmSwitch(from, to, unsaved)).toBe(asks);
  });
});

describe('the help menu', () => {
  const urls = (locale: string) =>
    Object.fromEntries(helpSections(locale).flatMap((section) => section.entries.map((entry) => [entry.id, entry.url])));

  it.each([
    ['en', HELP_ADDRESSES.website, HELP_ADDRESSES.feedback, false],
    ['zh-Hant', HELP_ADDRESSES.websiteZhHant, HELP_ADDRESSES.feedbackZh, true],
    ['ZH-HANT-TW', HELP_ADDRESSES.websiteZhHant, HELP_ADDRESSES.feedbackZh, true],
    ['zh-Hans', HELP_ADDRESSES.websiteZh, HELP_ADDRESSES.feedbackZh, true],
    ['ja', HELP_ADDRESSES.websiteJa, HELP_ADDRESSES.feedback, false],
    ['', HELP_ADDRESSES.website, HELP_ADDRESSES.feedback, false]
  ])('in %s opens the matching website and form (public account: %s)', (locale, website, feedback, wechat) => {
    const found = urls(locale);
    expect(found.website).toBe(website);
    expect(found.feedback).toBe(feedback);
    expect('wechat' in found).toBe(wechat);
    expect(found.github).toBe(HELP_ADDRESSES.releases);
    expect(found.bug).toBe(HELP_ADDRESSES.issues);
  });

  it('opens https pages only', () => {
    for (const url of Object.values(HELP_ADDRESSES)) expect(new URL(url).protocol).toBe('https:');
  });

  it('has an English text for every key it shows', () => {
    const lookup = (key: string) => key.split('.').reduce<unknown>((node, part) => (node as Record<string, unknown>)?.[part], en);
    for (const section of helpSections('en')) {
      expect(typeof lookup(section.titleKey)).toBe('string');
      for (const entry of section.entries) {
        expect(typeof lookup(entry.title)).toBe('string');
        expect(typeof lookup(entry.description)).toBe('string');
      }
    }
  });
});

describe('the translation targets', () => {
  it('offers sixteen values with English labels, "disable" first', () => {
    expect(TARGET_LANGUAGES).toHaveLength(16);
    expect(TARGET_LANGUAGES[0]).toBe('disable');
    const general = en.general as Record<string, unknown>;
    const labels = general.targetLanguages as Record<string, string>;
    expect(targetLanguageLabelKey('disable')).toBe('general.disabled');
    for (const value of TARGET_LANGUAGES.slice(1)) expect(labels[value], value).toBeTruthy();
  });
});
