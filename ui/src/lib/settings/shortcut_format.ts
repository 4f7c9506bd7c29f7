// How shortcut keys read on screen: the long form ("Ctrl + ⇧ Shift + A"), the compact key caps
// ("Ctrl", "⇧", "A") and the labels of the keys menu.
import type { Platform } from '$lib/platform';
import { translate } from '$lib/i18n';

const RIGHT_SIDED = ['Command', 'Option', 'Alt', 'Shift', 'Control', 'Super', 'Win'];

function longName(name: string, platform: Platform): string {
  const mac = platform === 'macos';
  switch (name) {
    case 'CommandOrControl':
      return mac ? '⌘ Cmd' : 'Ctrl';
    case 'Command':
    case 'Meta':
    case 'Super':
      return mac ? '⌘ Cmd' : platform === 'windows' ? 'Win' : 'Super';
    case 'Ctrl':
    case 'Control':
      return mac ? '⌃ Ctrl' : 'Ctrl';
    case 'Option':
    case 'Alt':
      return mac ? '⌥ Opt' : 'Alt';
    case 'Win':
      return platform === 'linux' ? 'Super' : 'Win';
  }
  const fixed: Record<string, string> = {
    Shift: '⇧ Shift',
    Tab: '⇥ Tab',
    Enter: '⏎ Enter',
    Return: '⏎ Return',
    Escape: '⎋ Esc',
    Space: '␣ Space',
    Backspace: '⌫ Backspace',
    Delete: '⌦ Delete',
    CapsLock: '⇪ Caps',
    PageUp: '⇞ PgUp',
    PageDown: '⇟ PgDn',
    Up: '↑ Up',
    Down: '↓ Down',
    Left: '← Left',
    Home: '↖ Home',
    End: '↘ End'
  };
  if (name === 'Right') return `→ ${translate('system.shortcuts.right')}`;
  return fixed[name] ?? name;
}

// Each "+"-separated key is named as a whole, so "PageUp" never reads as "Page" and "↑ Up".
export function formatShortcutLong(keys: string, platform: Platform): string {
  return keys
    .split('+')
    .map((part) => {
      const side = RIGHT_SIDED.find((name) => part === `Right${name}`);
      if (side) return `${translate('system.shortcuts.right')} ${longName(side, platform)}`;
      return longName(part, platform);
    })
    .join(' + ');
}

function compactName(part: string, platform: Platform): string {
  const mac = platform === 'macos';
  const command = mac ? '⌘' : platform === 'windows' ? 'Win' : 'Super';
  const table: Record<string, string> = {
    rightcommand: `${command}ᴿ`,
    rightoption: mac ? '⌥ᴿ' : 'Altᴿ',
    rightalt: mac ? '⌥ᴿ' : 'Altᴿ',
    rightshift: '⇧ᴿ',
    rightcontrol: mac ? '⌃ᴿ' : 'Ctrlᴿ',
    rightctrl: mac ? '⌃ᴿ' : 'Ctrlᴿ',
    commandorcontrol: mac ? '⌘' : 'Ctrl',
    command: command,
    cmd: command,
    meta: command,
    super: command,
    win: command,
    control: mac ? '⌃' : 'Ctrl',
    ctrl: mac ? '⌃' : 'Ctrl',
    option: mac ? '⌥' : 'Alt',
    opt: mac ? '⌥' : 'Alt',
    alt: mac ? '⌥' : 'Alt',
    shift: '⇧',
    tab: '⇥',
    enter: '⏎',
    return: '⏎',
    escape: '⎋',
    esc: '⎋',
    space: '␣',
    backspace: '⌫',
    delete: '⌦',
    capslock: '⇪',
    fn: '🌐',
    up: '↑',
    down: '↓',
    left: '←',
    right: '→',
    home: '↖',
    end: '↘',
    pageup: '⇞',
    pagedown: '⇟'
  };
  return table[part.toLowerCase()] ?? part;
}

export function formatShortcutCompact(keys: string, platform: Platform): string {
  return keys
    .split('+')
    .map((part) => compactName(part, platform))
    .join(' + ');
}

export const SPECIAL_KEYS: Record<string, { label: string; short: string }> = {
  MouseMiddle: { label: 'system.shortcuts.special.mouseMiddle', short: 'Mid' },
  MouseX1: { label: 'system.shortcuts.special.mouseX1', short: 'Back' },
  MouseX2: { label: 'system.shortcuts.special.mouseX2', short: 'Fwd' }
};

export const RECORD_OPTION = '__record__';
export const EMPTY_OPTION = '__empty__';

// The caps of the keys cell, one per key.
export function keyCaps(keys: string, platform: Platform): string[] {
  if (!keys) return ['—'];
  if (keys === RECORD_OPTION) return ['⏺'];
  const special = SPECIAL_KEYS[keys];
  if (special) return [special.short];
  return formatShortcutCompact(keys, platform).split(' + ');
}

const NORMALISED: Record<string, string> = {
  commandorcontrol: 'CommandOrControl',
  command: 'Command',
  cmd: 'Command',
  meta: 'Command',
  rightcommand: 'Right Command',
  rightcmd: 'Right Command',
  option: 'Option',
  opt: 'Option',
  alt: 'Option',
  rightoption: 'Right Option',
  rightalt: 'Right Option',
  shift: 'Shift',
  rightshift: 'Right Shift',
  control: 'Control',
  ctrl: 'Control',
  rightcontrol: 'Right Control',
  rightctrl: 'Right Control',
  super: 'Super',
  win: 'Super'
};

// The keys as the keys menu names them.
export function keyOptionLabel(keys: string, platform: Platform): string {
  const special = SPECIAL_KEYS[keys];
  if (special) return translate(special.label);
  if (keys.toLowerCase() === 'fn') return '🌐 Fn';
  const normalised = keys
    .split('+')
    .map((part) => NORMALISED[part.toLowerCase()] ?? (part.length === 1 ? part.toUpperCase() : part))
    .map((part) => (part.startsWith('Right ') ? `Right${part.slice(6)}` : part))
    .join('+');
  return formatShortcutLong(normalised, platform);
}
