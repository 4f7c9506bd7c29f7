// A user style as "Add Style" creates it, for the tests of the styles page and the editor.
import { newStyle } from '$lib/main/new_style';
import type { Style } from './style_types';

export function userStyle(typeId: string, id: string): Style {
  return { ...newStyle(typeId), id };
}
