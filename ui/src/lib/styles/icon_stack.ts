// How a row of application icons is drawn: the icons shown, the "+N" overflow and the overlap.
import type { AppInfo } from './style_types';

export interface IconStackLayout {
  shown: AppInfo[];
  overflow: number;
  overlap: number;
  tooltip: string;
}

export function iconStackLayout(apps: AppInfo[], maxIcons: number, iconSize: number): IconStackLayout {
  const crowded = apps.length > maxIcons;
  return {
    shown: apps.slice(0, crowded ? maxIcons - 1 : maxIcons),
    overflow: crowded ? apps.length - maxIcons + 1 : 0,
    overlap: Math.round(iconSize * 0.3),
    tooltip: apps.map((app) => app.name).join(', ')
  };
}

export const initialOf = (name: string) => name.trim().charAt(0).toUpperCase();
