// A key press in the capture dialog as shortcut keys: the held modifiers in a fixed order, then
// the key. A modifier pressed alone is no shortcut yet, so capturing goes on.

export interface KeyPress {
  key: string;
  code: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

const MODIFIER_KEYS = new Set(['Meta', 'OS', 'Control', 'Alt', 'AltGraph', 'Shift', 'Super', 'Hyper']);

// The combination, or null while only modifiers are held.
export function capturedCombination(press: KeyPress, mac: boolean): string | null {
  if (MODIFIER_KEYS.has(press.key)) return null;
  const parts: string[] = [];
  if (press.metaKey) parts.push('Command');
  if (press.ctrlKey) parts.push('Ctrl');
  if (press.altKey) parts.push(mac ? 'Option' : 'Alt');
  if (press.shiftKey) parts.push('Shift');
  let key: string;
  if (press.key === ' ' || press.code === 'Space') key = 'Space';
  else if (press.code.startsWith('Numpad')) key = press.code;
  else if ([...press.key].length === 1) key = press.key.toUpperCase();
  else key = press.key;
  parts.push(key);
  return parts.join('+');
}
