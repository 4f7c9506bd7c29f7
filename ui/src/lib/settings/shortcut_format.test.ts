import { describe, expect, it } from 'vitest';
import { formatShortcutCompact, formatShortcutLong, keyCaps, keyOptionLabel } from './shortcut_format';
import { capturedCombination, type KeyPress } from './shortcut_capture';

describe('shortcut keys on screen', () => {
  it.each([
    ['PageUp', 'linux', '⇞ PgUp', ['⇞']],
    ['Backspace', 'linux', '⌫ Backspace', ['⌫']],
    ['Command+Shift+A', 'linux', 'Super + ⇧ Shift + A', ['Super', '⇧', 'A']],
    ['Command+Shift+A', 'macos', '⌘ Cmd + ⇧ Shift + A', ['⌘', '⇧', 'A']],
    ['RightOption', 'linux', 'Right Alt', ['Altᴿ']],
    ['RightCommand', 'linux', 'Right Super', ['Superᴿ']],
    ['CommandOrControl+Right', 'linux', 'Ctrl + → Right', ['Ctrl', '→']],
    ['Win+Space', 'linux', 'Super + ␣ Space', ['Super', '␣']]
  ])('%s on %s reads "%s" and as caps %j', (keys, platform, long, caps) => {
    expect(formatShortcutLong(keys, platform as 'linux' | 'macos')).toBe(long);
    expect(keyCaps(keys, platform as 'linux' | 'macos')).toEqual(caps);
  });

  it('names mouse keys, no keys and the record entry by their own caps', () => {
    expect(keyCaps('MouseX1', 'linux')).toEqual(['Back']);
    expect(keyCaps('', 'linux')).toEqual(['—']);
    expect(keyCaps('__record__', 'linux')).toEqual(['⏺']);
    expect(formatShortcutCompact('ctrl+shift+pageup', 'linux')).toBe('Ctrl + ⇧ + ⇞');
  });

  it('normalises the keys menu labels whatever their letter case', () => {
    expect(keyOptionLabel('option+Space', 'linux')).toBe('Alt + ␣ Space');
    expect(keyOptionLabel('SUPER+shift+x', 'linux')).toBe('Super + ⇧ Shift + X');
    expect(keyOptionLabel('rightalt', 'macos')).toBe('Right ⌥ Opt');
    expect(keyOptionLabel('ctrl+a', 'linux')).toBe('Ctrl + A');
    expect(keyOptionLabel('fn', 'macos')).toBe('🌐 Fn');
    expect(keyOptionLabel('MouseMiddle', 'linux')).toBe('Mouse Middle');
  });
});

const press = (key: string, code: string, held: Partial<KeyPress> = {}): KeyPress => ({
  key,
  code,
  metaKey: false,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  ...held
});

describe('capturing a shortcut', () => {
  it.each([
    ['Shift alone', press('Shift', 'ShiftLeft', { shiftKey: true }), null],
    ['Ctrl and Alt alone', press('Alt', 'AltLeft', { ctrlKey: true, altKey: true }), null],
    ['Shift+A', press('A', 'KeyA', { shiftKey: true }), 'Shift+A'],
    ['a plain letter', press('a', 'KeyA'), 'A'],
    ['the space bar with Super', press(' ', 'Space', { metaKey: true }), 'Command+Space'],
    ['a keypad digit', press('1', 'Numpad1', { ctrlKey: true }), 'Ctrl+Numpad1'],
    ['all modifiers in order', press('F5', 'F5', { shiftKey: true, altKey: true, ctrlKey: true, metaKey: true }), 'Command+Ctrl+Alt+Shift+F5']
  ])('%s gives %s', (_, key, expected) => {
    expect(capturedCombination(key, false)).toBe(expected);
  });

  it('names Alt "Option" on macOS', () => {
    expect(capturedCombination(press('k', 'KeyK', { altKey: true }), true)).toBe('Option+K');
  });
});
