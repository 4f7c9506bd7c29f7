// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { get } from 'svelte/store';
import { ScriptedTransport, settle } from '$lib/testing/scripted_transport';
import { configStore } from '$lib/stores/config_store';
import { toasts } from '$lib/stores/toasts';
import { ShortcutEditor } from './shortcut_editor.svelte';
import ShortcutListEditor from './ShortcutListEditor.svelte';

interface StoredShortcut {
  id: string;
  keys: string;
  mode: string;
  action: string;
  is_default?: boolean;
  order: number;
}

let bridge: ScriptedTransport;
let stored: StoredShortcut[];

// The back end's shortcut list: each command answers the whole list.
beforeEach(async () => {
  stored = [
    { id: 'default', keys: 'Option+Space', mode: 'single_or_long', action: 'Record', is_default: true, order: 0 },
    { id: 'enter', keys: 'RightShift', mode: 'Hold', action: 'Enter', order: 1 }
  ];
  bridge = new ScriptedTransport()
    .answer('get_shortcuts', () => stored)
    .answer('add_shortcut', (args: Record<string, unknown>) => {
      stored = [...stored, { id: `s${stored.length}`, keys: String(args.keys), mode: String(args.mode), action: String(args.action), order: stored.length }];
      return stored;
    })
    .answer('remove_shortcut', (args: Record<string, unknown>) => (stored = stored.filter((s) => s.id !== args.id)))
    .answer('update_shortcut_keys', () => stored)
    .answer('get_all_styles', [])
    .answer('get_platform', 'linux')
    .install();
  await configStore.loadShortcuts();
});

afterEach(() => {
  delete (globalThis as { __MURMURPAD__?: unknown }).__MURMURPAD__;
});

const lastToast = () => get(toasts).at(-1)?.message;

describe('editing the shortcut list', () => {
  it.each(['option+space', 'OPTION+SPACE', ' rightshift '])('refuses %s, which a stored shortcut has in other letter case', async (keys) => {
    const editor = new ShortcutEditor(configStore);
    editor.addPendingRow();
    const row = editor.rows().at(-1)!;
    expect(await editor.chooseKeys(row, keys)).toBe(false);
    expect(lastToast()).toBe('❌ This shortcut already exists');
    expect(bridge.callsOf('add_shortcut')).toEqual([]);
  });

  it('stores a new row with the task it was given before its keys', async () => {
    const editor = new ShortcutEditor(configStore);
    editor.addPendingRow();
    await editor.chooseTask(editor.rows().at(-1)!, 'PastePrevious');
    expect(bridge.callsOf('add_shortcut')).toEqual([]);
    expect(await editor.chooseKeys(editor.rows().at(-1)!, 'Control+Shift')).toBe(true);
    expect(bridge.callsOf('add_shortcut')).toEqual([{ keys: 'Control+Shift', mode: 'single_or_long', action: 'PastePrevious' }]);
    expect(editor.pending).toEqual([]);
  });

  it('refuses the same keys for two rows being added', async () => {
    bridge.fail('add_shortcut', 'not stored');
    const editor = new ShortcutEditor(configStore);
    editor.addPendingRow();
    await new Promise((resolve) => setTimeout(resolve, 2));
    editor.addPendingRow();
    const [first, second] = editor.rows().slice(-2);
    await editor.chooseKeys(first!, 'MouseX1');
    expect(lastToast()).toBe('❌ Failed to add shortcut: not stored');
    editor.pending = editor.pending.map((p) => (p.id === first!.id ? { ...p, keys: 'MouseX1' } : p));
    expect(await editor.chooseKeys(second!, 'mousex1')).toBe(false);
    expect(lastToast()).toBe('❌ This shortcut already exists');
  });

  it('keeps the default shortcut: no delete button, a fixed task', async () => {
    const host = document.createElement('div');
    document.body.append(host);
    const view = mount(ShortcutListEditor, { target: host });
    await settle(20);
    flushSync();
    const defaultRow = host.querySelector('[data-shortcut-row="Option+Space"]')!;
    const otherRow = host.querySelector('[data-shortcut-row="RightShift"]')!;
    expect(defaultRow.querySelector('[data-shortcut-delete]')).toBeNull();
    expect(defaultRow.querySelector('[data-shortcut-task]')).toBeNull();
    expect(defaultRow.querySelector('[data-task-fixed]')).not.toBeNull();
    (otherRow.querySelector('[data-shortcut-delete]') as HTMLButtonElement).click();
    await settle(20);
    flushSync();
    expect(bridge.callsOf('remove_shortcut')).toEqual([{ id: 'enter' }]);
    expect(host.querySelector('[data-shortcut-row="RightShift"]')).toBeNull();
    unmount(view);
    host.remove();
  });
});
