import { beforeEach, describe, expect, it } from 'vitest';
import { get } from 'svelte/store';
import { ScriptedTransport } from '$lib/testing/scripted_transport';
import { toasts } from '$lib/stores/toasts';
import { HistoryActions } from './history_actions.svelte';
import type { HistoryRecord } from './history_record';
import { applyStyleToApp, claimTodaysQuestion, PROMPT_HISTORY_KEY, styleAppliesToApp, type StyleInfo, type StyleType } from './style_apply';
import { StylesCache } from './styles_cache.svelte';

class MemoryStorage implements Storage {
  private items = new Map<string, string>();
  get length() {
    return this.items.size;
  }
  clear() {
    this.items.clear();
  }
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  key(index: number) {
    return [...this.items.keys()][index] ?? null;
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
}

const TYPES: StyleType[] = [
  { id: 'personal', default_apps: ['WhatsApp'], default_style_id: 'casual' },
  { id: 'work', default_apps: ['Slack', 'Teams'], default_style_id: 'formal' },
  { id: 'coding', default_apps: [], default_style_id: null },
  { id: 'email', default_apps: [], default_style_id: null },
  { id: 'other', default_apps: ['Notes'], default_style_id: null }
];

function style(fields: Partial<StyleInfo>): StyleInfo {
  return { id: 'excited', type_id: 'personal', name: 'Excited!', color: '#f00', match_rules: [], ...fields };
}

const translate = (key: string, values?: Record<string, unknown>) => (values ? `${key} ${JSON.stringify(values)}` : key);

describe('the apply-style question', () => {
  it.each([
    ['a rule names the app', style({ match_rules: [{ field: 'app_name', pattern: '*slack*' }] }), 'Slack', true],
    ['a window-title rule', style({ match_rules: [{ field: 'title', pattern: '*Slack*' }] }), 'slack', true],
    ['a rule on another field', style({ match_rules: [{ field: 'url', pattern: '*Slack*' }] }), 'Slack', false],
    ['the type default with the app in its list', style({ id: 'formal', type_id: 'work' }), 'slack', true],
    ['the type default without the app', style({ id: 'formal', type_id: 'work' }), 'WhatsApp', false],
    ['a style that is not the default', style({ id: 'terse', type_id: 'work' }), 'Slack', false]
  ])('%s: applies %s', (_, candidate, app, applies) => {
    expect(styleAppliesToApp(candidate, app, TYPES, {})).toBe(applies);
  });

  it('reads the stored list of a type before its defaults', () => {
    expect(styleAppliesToApp(style({ id: 'formal', type_id: 'work' }), 'Slack', TYPES, { work: ['Zoom'] })).toBe(false);
  });

  it('asks once a day per application in any letter case, and forgets earlier days', () => {
    const storage = new MemoryStorage();
    storage.setItem(PROMPT_HISTORY_KEY, JSON.stringify({ mail: '2026-12-15' }));
    const today = new Date(Date.UTC(2026, 11, 16, 10));
    expect(claimTodaysQuestion(storage, 'Slack', today)).toBe(true);
    expect(claimTodaysQuestion(storage, 'slack', today)).toBe(false);
    expect(JSON.parse(storage.getItem(PROMPT_HISTORY_KEY)!)).toEqual({ slack: '2026-12-16' });
    expect(claimTodaysQuestion(storage, 'slack', new Date(Date.UTC(2026, 11, 17, 10)))).toBe(true);
  });

  it('moves the app into the default style’s type and out of the others', async () => {
    const transport = new ScriptedTransport().answer('save_type_apps', null).install();
    await applyStyleToApp(style({ id: 'casual', type_id: 'personal' }), 'slack', TYPES, { other: ['Notes', 'Slack'] });
    expect(transport.callsOf('save_type_apps')).toEqual([
      { typeId: 'personal', appNames: ['WhatsApp', 'slack'] },
      { typeId: 'work', appNames: ['Teams'] },
      { typeId: 'other', appNames: ['Notes'] }
    ]);
  });

  it('gives any other style a rule matching the app', async () => {
    const transport = new ScriptedTransport().answer('save_style', null).install();
    await applyStyleToApp(style({ match_rules: [{ field: 'url', pattern: 'x' }] }), 'Slack', TYPES, {});
    expect(transport.callsOf('save_style')[0].style).toMatchObject({
      match_rules: [
        { field: 'url', pattern: 'x' },
        { field: 'any', pattern: '*Slack*' }
      ]
    });
  });
});

describe('record actions', () => {
  let transport: ScriptedTransport;
  let copied: string[];
  let order: string[];
  let storage: MemoryStorage;
  let actions: HistoryActions;
  const polished: HistoryRecord = {
    id: 'r1',
    timestamp: '2026-12-16T09:00:00Z',
    text: 'Hello, world.',
    original_text: 'hello world',
    ai_polished_text: 'Hello, world.',
    is_ai_polished: true,
    app_name: ' Slack ',
    audio_path: 'audio/r1.wav'
  };

  beforeEach(() => {
    order = [];
    copied = [];
    storage = new MemoryStorage();
    transport = new ScriptedTransport()
      .answer('set_history_polish_state', (args: Record<string, unknown>) => {
        order.push('switch');
        return { ...polished, is_ai_polished: args.usePolished, text: args.usePolished ? polished.ai_polished_text : polished.original_text };
      })
      .answer('load_type_apps', {})
      .answer('repolish_history_record', null)
      .answer('plugin:dialog|save', '/tmp/out/Murmurpad.txt')
      .answer('export_history_to_file', 45)
      .answer('plugin:opener|reveal_item_in_dir', null)
      .install();
    const styles = new StylesCache(() => 'en');
    styles.types = TYPES;
    actions = new HistoryActions({
      translate,
      onCopy: (text) => {
        order.push('copy');
        copied.push(text);
      },
      styles,
      storage: () => storage,
      now: () => new Date(Date.UTC(2026, 11, 16, 7, 8, 9))
    });
    actions.records = [polished];
  });

  it('undo of a polish copies the unpolished text before it switches', async () => {
    await actions.togglePolish(polished);
    expect(order).toEqual(['copy', 'switch']);
    expect(copied).toEqual(['hello world']);
    expect(transport.callsOf('set_history_polish_state')).toEqual([{ recordId: 'r1', usePolished: false }]);
    expect(actions.records[0].text).toBe('hello world');
  });

  it('a failed switch shows its toast and keeps the record', async () => {
    transport.fail('set_history_polish_state', 'database is locked');
    await actions.togglePolish(polished);
    expect(get(toasts).map((toast) => toast.message)).toContain('history.errors.polishSwitchFailed');
    expect(actions.records[0]).toEqual(polished);
  });

  it('re-polishing asks about the trimmed app once a day', async () => {
    const excited = style({});
    await actions.repolish(polished, excited, 'Excited!');
    expect(transport.callsOf('repolish_history_record')).toEqual([{ recordId: 'r1', styleId: 'excited' }]);
    expect(actions.question).toMatchObject({ app: 'Slack', applying: false });
    actions.dismissQuestion();
    await actions.repolish({ ...polished, app_name: 'slack' }, excited, 'Excited!');
    expect(actions.question).toBeNull();
  });

  it('exports under the UTC name and reveals the file', async () => {
    await actions.exportHistory('txt');
    expect(transport.callsOf('plugin:dialog|save')).toEqual([
      { options: { defaultPath: 'Murmurpad_20261216_070809.txt', filters: [{ name: 'history.export.txtFilter', extensions: ['txt'] }] } }
    ]);
    expect(transport.callsOf('export_history_to_file')).toEqual([{ filePath: '/tmp/out/Murmurpad.txt', format: 'txt' }]);
    expect(transport.callsOf('plugin:opener|reveal_item_in_dir')).toEqual([{ paths: ['/tmp/out/Murmurpad.txt'] }]);
  });

  it('a cancelled save dialog exports nothing', async () => {
    transport.answer('plugin:dialog|save', null);
    await actions.exportHistory('md');
    expect(transport.callsOf('export_history_to_file')).toEqual([]);
  });
});
