import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ScriptedTransport } from '$lib/testing/scripted_transport';
import { userStyle } from './style_fixture';
import { canAddStyle, deleteUserStyle, loadStylesPage, makeDefaultStyle, stylesOfType, withSavedStyle } from './styles_page';
import type { Style } from './style_types';

let bridge: ScriptedTransport;

beforeEach(() => {
  bridge = new ScriptedTransport().install();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
  delete (globalThis as { __MURMURPAD__?: unknown }).__MURMURPAD__;
});

const style = (id: string, typeId: string, order: number, builtin = true): Style => ({
  ...userStyle(typeId, id),
  order,
  is_builtin: builtin
});

const TYPES = ['personal', 'work', 'coding', 'email', 'other'].map((id) => ({ id, default_style_id: id === 'work' ? 'work_casual' : null }));

describe('loading the styles page', () => {
  it('keeps answered defaults and fills the others with the built-in defaults, without saving them', async () => {
    bridge.answer('get_style_types', TYPES).answer('get_all_styles', [style('a', 'work', 1)]);
    const started = vi.fn();
    const data = await loadStylesPage('de', {}, started);
    expect(data.error).toBeNull();
    expect(data.defaults).toEqual({
      personal: 'personal_energetic',
      work: 'work_casual',
      coding: 'coding',
      email: 'email_excited',
      other: 'other_casual'
    });
    expect(started).toHaveBeenCalledOnce();
    expect(bridge.callsOf('get_all_styles')).toEqual([{ uiLanguage: 'de' }]);
    expect(bridge.calls.map((call) => call.cmd)).toEqual(['get_style_types', 'get_all_styles']);
  });

  it('stops at a refused type list and shows its text; a refused style list keeps the types', async () => {
    bridge.fail('get_style_types', 'JSON error: bad types');
    const noTypes = await loadStylesPage(null, {}, () => {});
    expect(noTypes).toMatchObject({ types: [], error: 'JSON error: bad types' });
    expect(bridge.callsOf('get_all_styles')).toEqual([]);

    bridge.answer('get_style_types', TYPES).fail('get_all_styles', 'Failed to read styles');
    const noStyles = await loadStylesPage(null, { personal: 'mine' }, () => {});
    expect(noStyles.types).toHaveLength(5);
    expect(noStyles.error).toBe('Failed to read styles');
    expect(noStyles.defaults.personal).toBe('mine');
  });
});

describe('the style grid', () => {
  it('offers "Add Style" below each type limit: three, four for coding', () => {
    const three = ['a', 'b', 'c'].map((id, i) => style(id, 'coding', i));
    expect(canAddStyle(three, 'coding')).toBe(true);
    expect(canAddStyle([...three, style('d', 'coding', 9)], 'coding')).toBe(false);
    expect(canAddStyle(three.map((s) => ({ ...s, type_id: 'email' })), 'email')).toBe(false);
    expect(canAddStyle(three.slice(1), 'personal')).toBe(true);
  });

  it('sorts a type by order and puts a saved style in its place or at the end', () => {
    const list = [style('b', 'work', 2), style('a', 'work', 1), style('x', 'email', 0)];
    expect(stylesOfType(list, 'work').map((s) => s.id)).toEqual(['a', 'b']);
    const renamed = { ...list[0], name: 'Renamed' };
    expect(withSavedStyle(list, renamed).map((s) => s.name)).toEqual(['Renamed', '', '']);
    expect(withSavedStyle(list, style('new', 'work', 999)).map((s) => s.id)).toEqual(['b', 'a', 'x', 'new']);
  });
});

describe('making a style the default', () => {
  it.each([
    ['a refusal restores the previous default', 'Style not found: x', 'old'],
    ['a missing command keeps the new one', 'Command set_default_style not found', 'new'],
    ['a success keeps the new one', null, 'new']
  ])('%s', async (_, error, kept) => {
    if (error) bridge.fail('set_default_style', error);
    else bridge.answer('set_default_style', null);
    const applied: (string | null)[] = [];
    await makeDefaultStyle({ work: 'old' }, 'work', 'new', (defaults) => applied.push(defaults.work));
    expect(applied.at(0)).toBe('new');
    expect(applied.at(-1)).toBe(kept);
    expect(bridge.callsOf('set_default_style')).toEqual([{ typeId: 'work', styleId: 'new' }]);
  });

  it('does nothing for the current default', async () => {
    await makeDefaultStyle({ work: 'same' }, 'work', 'same', () => {});
    expect(bridge.calls).toEqual([]);
  });
});

describe('deleting', () => {
  it('never asks to delete a built-in style and reports a refused deletion', async () => {
    expect(await deleteUserStyle(style('b', 'work', 0, true))).toBe(false);
    expect(bridge.calls).toEqual([]);
    bridge.fail('delete_style', 'Cannot delete builtin style');
    expect(await deleteUserStyle(style('u', 'work', 0, false))).toBe(false);
    bridge.answer('delete_style', null);
    expect(await deleteUserStyle(style('u', 'work', 0, false))).toBe(true);
    expect(bridge.callsOf('delete_style')).toEqual([{ styleId: 'u' }, { styleId: 'u' }]);
  });
});
