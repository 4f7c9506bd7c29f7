// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { ScriptedTransport, settle } from '$lib/testing/scripted_transport';
import { locale } from '$lib/i18n';
import enStyles from '$lib/i18n/en/styles.json';
import zhStyles from '$lib/i18n/zh-Hans/styles.json';
import { waitLocale } from 'svelte-i18n';
import { appIcons } from '$lib/stores/app_icons';
import StylesView from './StylesView.svelte';
import StyleAppPicker from './StyleAppPicker.svelte';
import StyleDetailView from './StyleDetailView.svelte';
import { userStyle } from './style_fixture';
import type { Style } from './style_types';

let bridge: ScriptedTransport;
let view: Record<string, unknown> | null = null;

const style = (id: string, typeId: string, order: number, builtin: boolean, name = id): Style => ({
  ...userStyle(typeId, id),
  name,
  order,
  is_builtin: builtin
});

beforeEach(() => {
  bridge = new ScriptedTransport().install();
  appIcons.reset();
  bridge
    .answer('load_type_apps', {})
    .answer('scan_installed_apps', [])
    .answer('get_all_preset_app_names', {})
    .answer('get_app_icon', null)
    .answer('plugin:path|resolve_directory', '/data');
});

afterEach(() => {
  if (view) unmount(view);
  view = null;
  document.body.innerHTML = '';
  vi.restoreAllMocks();
  delete (globalThis as { __MURMURPAD__?: unknown }).__MURMURPAD__;
});

async function show(component: typeof StylesView | typeof StyleDetailView | typeof StyleAppPicker, props: Record<string, unknown>): Promise<void> {
  view = mount(component as never, { target: document.body, props: props as never });
  await settle(20);
  flushSync();
}

const all = (selector: string) => [...document.querySelectorAll<HTMLElement>(selector)];

describe('the styles view', () => {
  const types = ['personal', 'work', 'coding', 'email', 'other'].map((id) => ({ id, default_style_id: null }));
  const styles = [
    style('coding', 'coding', 0, true, 'snake_case'),
    style('coding_camel', 'coding', 1, true, 'camelCase'),
    style('coding_plain', 'coding', 2, true, 'Plain'),
    style('mine', 'coding', 3, false, 'Mine'),
    style('personal_energetic', 'personal', 0, true, 'Upbeat ✨'),
    style('personal_mine', 'personal', 1, false, 'Mine too')
  ];

  beforeEach(() => {
    bridge.answer('get_style_types', types).answer('get_all_styles', styles).answer('delete_style', null);
  });

  it('shows five tabs, the default checked, and "Add Style" only below the limit', async () => {
    const onCreateStyle = vi.fn();
    await show(StylesView, { onSelectStyle: () => {}, onCreateStyle });
    expect(all('[data-style-tab]').map((tab) => tab.textContent)).toEqual(['Personal', 'Work', 'Coding', 'Email', 'Default']);
    expect(all('[data-style-card]').map((card) => [card.dataset.styleCard, card.dataset.default])).toEqual([
      ['personal_energetic', 'true'],
      ['personal_mine', 'false']
    ]);
    all('[data-add-style]')[0].click();
    expect(onCreateStyle).toHaveBeenCalledWith('personal');

    all('[data-style-tab="coding"]')[0].click();
    flushSync();
    expect(all('[data-style-card]')).toHaveLength(4);
    expect(all('[data-add-style]')).toHaveLength(0);
    // Only the user's own style can be deleted.
    expect(all('[data-style-delete]').map((button) => button.closest<HTMLElement>('[data-style-card]')!.dataset.styleCard)).toEqual(['mine']);
  });

  it('deletes a user style at once and makes a clicked style the default', async () => {
    bridge.answer('set_default_style', null);
    await show(StylesView, { onSelectStyle: () => {}, onCreateStyle: () => {} });
    all('[data-style-card="personal_mine"] [data-style-delete]')[0].click();
    await settle();
    flushSync();
    expect(bridge.callsOf('delete_style')).toEqual([{ styleId: 'personal_mine' }]);
    expect(all('[data-style-card]').map((card) => card.dataset.styleCard)).toEqual(['personal_energetic']);

    bridge.answer('get_all_styles', [...styles, style('personal_2', 'personal', 5, false)]);
    view && unmount(view);
    await show(StylesView, { onSelectStyle: () => {}, onCreateStyle: () => {} });
    all('[data-style-card="personal_2"]')[0].click();
    await settle();
    flushSync();
    expect(bridge.callsOf('set_default_style')).toEqual([{ typeId: 'personal', styleId: 'personal_2' }]);
    expect(all('[data-default="true"]').map((card) => card.dataset.styleCard)).toEqual(['personal_2']);
  });

  // The main page keeps handing the editor's last save to the list; once the user deletes that
  // style, neither this list nor a later visit shows it again.
  it('lets a style the editor saved be deleted for good', async () => {
    const saved = { ...style('personal_mine', 'personal', 1, false), name: 'Renamed' };
    bridge.answer('get_all_styles', styles.map((entry) => (entry.id === saved.id ? saved : entry)));
    await show(StylesView, { onSelectStyle: () => {}, onCreateStyle: () => {}, savedStyle: saved });
    expect(all('[data-style-card="personal_mine"] [data-style-name]')[0].textContent).toBe('Renamed');
    all('[data-style-card="personal_mine"] [data-style-delete]')[0].click();
    await settle();
    flushSync();
    expect(all('[data-style-card]').map((card) => card.dataset.styleCard)).toEqual(['personal_energetic']);

    bridge.answer('get_all_styles', styles.filter((entry) => entry.id !== 'personal_mine'));
    view && unmount(view);
    await show(StylesView, { onSelectStyle: () => {}, onCreateStyle: () => {}, savedStyle: saved });
    expect(all('[data-style-card]').map((card) => card.dataset.styleCard)).toEqual(['personal_energetic']);
  });

  it('shows three icons and "+3" for six applications of a type', async () => {
    await show(StylesView, { onSelectStyle: () => {}, onCreateStyle: () => {} });
    const apps = Array.from({ length: 6 }, (_, i) => ({ id: `a${i}`, bundle_id: `a${i}`, name: `app ${i}`, icon_path: null, is_installed: true }));
    appIcons.updateIconsForType('personal', apps);
    flushSync();
    const header = all('[data-type-header="personal"]')[0];
    expect(header.querySelectorAll('[data-stack-icon]')).toHaveLength(3);
    expect(header.querySelector('[data-stack-overflow]')!.textContent).toBe('+3');
    expect([...header.querySelectorAll('[data-stack-icon]')].map((icon) => icon.textContent?.trim())).toEqual(['A', 'A', 'A']);
  });

  it('shows a refused load as the error in place of the cards', async () => {
    bridge.fail('get_all_styles', 'JSON error: expected value');
    await show(StylesView, { onSelectStyle: () => {}, onCreateStyle: () => {} });
    expect(all('[data-styles-error]')[0].textContent).toBe('JSON error: expected value');
    expect(all('[data-style-card]')).toHaveLength(0);
  });
});

describe('the app picker', () => {
  it('lists installed apps, filters a search after 500 ms to at most 20, and saves the selection', async () => {
    const apps = Array.from({ length: 30 }, (_, i) => ({ name: `Tool ${i}`, bundle_id: `org.example.tool${i}` }));
    bridge.answer('scan_installed_apps', [...apps, { name: 'Zed', bundle_id: 'dev.zed.Zed' }]);
    const onSave = vi.fn();
    const current = [{ id: 'org.example.tool0', bundle_id: 'org.example.tool0', name: 'Tool 0', icon_path: null, is_installed: true }];
    await show(StyleAppPicker, { isOpen: true, typeId: 'coding', currentApps: current, onClose: () => {}, onSave });
    expect(all('[data-installed-app]')).toHaveLength(20);
    expect(all('[data-installed-app="org.example.tool0"]')).toHaveLength(0);
    expect(bridge.callsOf('get_app_icon')).toHaveLength(31);

    const search = all('[data-app-search]')[0] as HTMLInputElement;
    search.value = 'z';
    search.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    expect(all('[data-installed-app]')).toHaveLength(20);
    await new Promise((resolve) => setTimeout(resolve, 550));
    flushSync();
    expect(all('[data-installed-app]').map((row) => row.dataset.installedApp)).toEqual(['dev.zed.Zed']);

    all('[data-installed-app="dev.zed.Zed"]')[0].click();
    await settle();
    flushSync();
    expect(all('[data-selected-app]').map((chip) => chip.dataset.selectedApp)).toEqual(['org.example.tool0', 'dev.zed.Zed']);
    all('[data-app-picker-save]')[0].click();
    expect(onSave).toHaveBeenCalledWith([current[0], { id: 'dev.zed.Zed', bundle_id: 'dev.zed.Zed', name: 'Zed', icon_path: null, is_installed: true }]);
  });
});

describe('the style editor', () => {
  beforeEach(() => {
    bridge.answer('get_ai_polishing_settings', { provider: 'groq', model: null, temperature: 0.7 }).answer('get_style_default_prompt', 'Default prompt');
  });

  it('saves a new style with its colour and order and reports it', async () => {
    bridge.answer('save_style', null);
    const onSave = vi.fn();
    const fresh = userStyle('work', 'new-id');
    let unsaved = false;
    await show(StyleDetailView, {
      style: fresh,
      isNew: true,
      onBack: () => {},
      onSave,
      get hasUnsavedChanges() {
        return unsaved;
      },
      set hasUnsavedChanges(value: boolean) {
        unsaved = value;
      }
    });
    expect(document.querySelector('h1')!.textContent).toBe('Create Style');
    const name = all('[data-field="name"]')[0] as HTMLInputElement;
    name.value = 'Crisp';
    name.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    expect(unsaved).toBe(true);
    all('[data-editor-save]')[0].click();
    await settle();
    flushSync();
    const [{ style: saved }] = bridge.callsOf('save_style') as [{ style: Style }];
    expect(saved).toMatchObject({ id: 'new-id', name: 'Crisp', color: '#6366f1', order: 999, is_builtin: false });
    expect(onSave).toHaveBeenCalledWith(saved);
    expect(unsaved).toBe(false);
    expect(all('[data-saved-notice]')).toHaveLength(1);
  });

  it('shows a prompt test result with its similarity score and a failed save in red', async () => {
    bridge
      .answer('test_ai_polishing_prompt', { polished_text: 'Hello there.', similarity_result: { score: 0.8754, is_valid: true, metrics: { question_pattern: 1, change_rate: 0.2 } } })
      .fail('save_style', 'Maximum styles per type (3) exceeded');
    await show(StyleDetailView, { style: userStyle('work', 'w'), isNew: true, onBack: () => {}, onSave: () => {} });
    const sample = all('[data-field="sample"]')[0] as HTMLTextAreaElement;
    sample.value = 'hello there';
    sample.dispatchEvent(new Event('input', { bubbles: true }));
    all('[data-run-test]')[0].click();
    await settle();
    flushSync();
    expect(bridge.callsOf('test_ai_polishing_prompt')).toEqual([
      { text: 'hello there', prompt: 'Default prompt', provider: null, model: null, temperature: null, similarityThreshold: 0.25 }
    ]);
    expect(all('[data-test-result]')[0].textContent).toContain('Similarity Score: 87.5%');
    expect((all('[data-field="example"]')[0] as HTMLTextAreaElement).value).toBe('Hello there.');

    all('[data-editor-save]')[0].click();
    await settle();
    flushSync();
    expect(all('[data-save-error]')[0].textContent).toBe('Maximum styles per type (3) exceeded');
  });

  it('shows a built-in style in Chinese and saves it unchanged with its stored English texts', async () => {
    bridge.answer('save_style', null);
    locale.set('zh-Hans');
    await waitLocale('zh-Hans');
    const stored: Style = {
      ...userStyle('work', 'work_formal'),
      is_builtin: true,
      order: 0,
      name: 'Formal.',
      tagline: 'Caps + Punctuation',
      example_text: enStyles.examples.work.formal,
      example_source_text: ''
    };
    let unsaved = true;
    try {
      await show(StyleDetailView, {
        style: stored,
        onBack: () => {},
        onSave: () => {},
        get hasUnsavedChanges() {
          return unsaved;
        },
        set hasUnsavedChanges(value: boolean) {
          unsaved = value;
        }
      });
      expect((all('[data-field="name"]')[0] as HTMLInputElement).value).toBe(zhStyles.builtin.formal);
      expect((all('[data-field="example"]')[0] as HTMLTextAreaElement).value).toBe(zhStyles.examples.work.formal);
      expect(unsaved).toBe(false);
      all('[data-editor-save]')[0].click();
      await settle();
      const [{ style: saved }] = bridge.callsOf('save_style') as [{ style: Style }];
      expect(saved).toMatchObject({ name: 'Formal.', tagline: 'Caps + Punctuation', example_text: enStyles.examples.work.formal, example_source_text: '' });
    } finally {
      locale.set('en');
    }
  });

  it('rounds context rounds to the limit and keeps the threshold within range', async () => {
    bridge.answer('save_style', null);
    const base = userStyle('work', 'w');
    await show(StyleDetailView, { style: { ...base, ai_polishing: { ...base.ai_polishing, check_similarity: true } }, onBack: () => {}, onSave: () => {} });
    all('[data-tuning-toggle]')[0].click();
    flushSync();
    const rounds = all('[data-field="context-rounds"]')[0] as HTMLInputElement;
    rounds.value = '7';
    rounds.dispatchEvent(new Event('change', { bubbles: true }));
    const threshold = all('[data-field="similarity"]')[0] as HTMLInputElement;
    threshold.value = '0';
    threshold.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    expect(rounds.value).toBe('5');
    all('[data-editor-save]')[0].click();
    await settle();
    const [{ style: saved }] = bridge.callsOf('save_style') as [{ style: Style }];
    expect(saved.ai_polishing).toMatchObject({ context_rounds: 5, similarity_threshold: 0.1 });
  });
});
