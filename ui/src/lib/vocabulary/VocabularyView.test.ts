// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import VocabularyView from './VocabularyView.svelte';

let view: ReturnType<typeof mount> | undefined;

afterEach(() => {
  if (view) unmount(view);
  view = undefined;
  document.body.innerHTML = '';
});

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
});
