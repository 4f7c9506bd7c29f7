// The celebration burst for newly unlocked achievements: two side bursts, then one from the centre.
import type { Options } from 'canvas-confetti';

type Fire = (options: Options) => unknown;

const COMMON: Options = {
  colors: ['#facc15', '#f97316', '#e5e7eb', '#60a5fa'],
  ticks: 160,
  gravity: 0.9,
  startVelocity: 45,
  scalar: 1,
  zIndex: 2147483647
};

export const CENTRE_BURST_DELAY_MS = 180;

export function fireBursts(fire: Fire, schedule: (run: () => void, ms: number) => unknown = setTimeout): void {
  fire({ ...COMMON, particleCount: 90, spread: 70, origin: { x: 0.2, y: 0.7 } });
  fire({ ...COMMON, particleCount: 90, spread: 70, origin: { x: 0.8, y: 0.7 } });
  schedule(() => fire({ ...COMMON, particleCount: 120, spread: 90, origin: { x: 0.5, y: 0.5 }, scalar: 0.9 }), CENTRE_BURST_DELAY_MS);
}

let loaded: Promise<Fire> | null = null;

// The library loads on first use; a failure to load is logged and nothing is drawn.
export async function launchConfetti(): Promise<void> {
  try {
    loaded ??= import('canvas-confetti').then((module) => module.default as Fire);
    fireBursts(await loaded);
  } catch (error) {
    loaded = null;
    console.error('Failed to launch confetti:', error);
  }
}
