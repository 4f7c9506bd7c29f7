// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { waitLocale } from 'svelte-i18n';
import { locale } from '$lib/i18n';
import { en } from '$lib/i18n/en';
import hiGeneral from '$lib/i18n/hi/general.json';
import hiVocabulary from '$lib/i18n/hi/vocabulary.json';
import { ScriptedTransport, settle } from '$lib/testing/scripted_transport';
import VocabularyView from './VocabularyView.svelte';
import FillerWordsDialog from './FillerWordsDialog.svelte';

let view: ReturnType<typeof mount> | undefined;
let dialog: ReturnType<typeof mount> | undefined;

afterEach(() => {
  for (const shown of [view, dialog]) if (shown) unmount(shown);
  view = dialog = undefined;
  document.body.innerHTML = '';
});

const noop = () => {};
const handlers = {
  handleVocabularyInput: noop,
  handleVocabularyBlur: noop,
  handleTextReplacementsInput: noop,
  handleTextReplacementsBlur: noop,
  handleTextReplacementCaseToggle: noop
};

// Every text of the English dictionary, a list's entries included.
function englishTexts(record: Record<string, unknown>, out = new Set<string>()): Set<string> {
  for (const value of Object.values(record)) {
    if (typeof value === 'string') out.add(value);
    else if (value && typeof value === 'object') englishTexts(value as Record<string, unknown>, out);
  }
  return out;
}

// What a user sees or hears below the body: text nodes, placeholders and accessible labels.
function shownTexts(): string[] {
  const texts: string[] = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) if (node.textContent!.trim()) texts.push(node.textContent!.trim());
  for (const element of document.body.querySelectorAll('[placeholder], [aria-label]')) {
    for (const name of ['placeholder', 'aria-label']) if (element.getAttribute(name)) texts.push(element.getAttribute(name)!);
  }
  return texts;
}

function type(selector: string, value: string): void {
  const field = document.querySelector<HTMLTextAreaElement | HTMLInputElement>(selector)!;
  field.value = value;
  field.dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
}

describe('VocabularyView', () => {
  it('previews the rules as they are typed, hands edits and the switch to the page, and counts lines', () => {
    const calls: string[] = [];
    view = mount(VocabularyView, {
      target: document.body,
      props: {
        vocabulary: 'Kubernetes\n\nMurmurpad',
        textReplacements: '',
        textReplacementsCaseInsensitive: true,
        vocabularyStatus: '❌ Failed to save vocabulary: Vocabulary cannot exceed 100 words (one per line)',
        handleVocabularyInput: () => calls.push('vocabulary input'),
        handleVocabularyBlur: () => calls.push('vocabulary blur'),
        handleTextReplacementsInput: () => calls.push('rules input'),
        handleTextReplacementsBlur: () => calls.push('rules blur'),
        handleTextReplacementCaseToggle: (value: boolean) => calls.push(`case ${value}`)
      }
    });
    flushSync();
    const output = () => document.querySelector('[data-preview-output]')!.textContent;
    expect(document.querySelector('[data-word-count]')!.textContent).toBe('2');
    expect(document.querySelector('[data-status]')!.className).toContain('red');
    expect(output()).toBe('Contact 7 is ready, um');

    type('[data-replacements-input]', 'Contact 7 -> context7\nno arrow');
    expect(output()).toBe('context7 is ready, um');
    expect(document.querySelector('[data-rule-count]')!.textContent).toBe('2 rules');

    type('[data-preview-input]', 'contact 7 is ready, um');
    expect(output()).toBe('context7 is ready, um');
    (document.querySelector('[data-case-switch]') as HTMLButtonElement).click();
    flushSync();
    expect(output()).toBe('contact 7 is ready, um');

    document.querySelector('[data-replacements-input]')!.dispatchEvent(new Event('blur'));
    type('[data-vocabulary-input]', 'Kubernetes');
    expect(calls).toEqual(['rules input', 'case false', 'rules blur', 'vocabulary input']);
  });

  it('shows the page and the filler-word dialog in the interface language, with no English text left', async () => {
    new ScriptedTransport()
      .install()
      .answer('get_custom_filler_words', [])
      .answer('get_default_filler_words', ['अं', 'उम'])
      .answer('get_all_boolean_settings', {});
    locale.set('hi');
    await waitLocale('hi');
    try {
      view = mount(VocabularyView, {
        target: document.body,
        props: { vocabulary: '', textReplacements: 'a -> b\nc -> d', textReplacementsCaseInsensitive: true, ...handlers }
      });
      dialog = mount(FillerWordsDialog, { target: document.body, props: { open: true } });
      await settle();
      flushSync();
      expect(document.querySelector('h1')!.textContent).toBe(hiVocabulary.title);
      expect(document.querySelector<HTMLTextAreaElement>('[data-vocabulary-input]')!.placeholder).toBe(hiVocabulary.placeholder);
      expect(document.querySelector('[data-rule-count]')!.textContent).toBe(hiVocabulary.replacementsCount.replace('{count}', '2'));
      expect(document.querySelector('[data-filler-dialog] h2')!.textContent).toBe(hiGeneral.filler_words_filter);
      expect(document.querySelector<HTMLTextAreaElement>('[data-filler-input]')!.placeholder).toBe(hiGeneral.filler_words_placeholder);

      // English texts the pages share with Hindi (names, "um") may stay; no other English may.
      const english = englishTexts(en);
      const hindi = new Set([...englishTexts(hiVocabulary), ...englishTexts(hiGeneral)]);
      const englishLeft = shownTexts().filter((text) => english.has(text) && !hindi.has(text));
      expect(englishLeft).toEqual([]);
    } finally {
      locale.set('en');
    }
  });
  // German kept the English heading once; the pages of these languages show none of it.
  it.each(['de', 'ja', 'ar'])('shows the %s page without the English words of the vocabulary heading', async (code) => {
    new ScriptedTransport().install().answer('get_all_boolean_settings', {});
    locale.set(code);
    await waitLocale(code);
    try {
      view = mount(VocabularyView, { target: document.body, props: { vocabulary: '', textReplacements: '', textReplacementsCaseInsensitive: true, ...handlers } });
      await settle();
      flushSync();
      const english = en.vocabulary as Record<string, string>;
      expect(shownTexts().filter((text) => text.includes(english.hotwordsTitle!))).toEqual([]);
    } finally {
      locale.set('en');
    }
  });
});
