// Diagnostics of the bubble page for a developer looking at it: outlines of its layout, slow
// motion, and timing logs of the waveform. URL query parameters switch them on; window globals
// set before the page starts (from a web inspector or an injected script) override them.
export interface BubbleDebug {
  layout: boolean;
  slowMo: number;
  waveform: boolean;
}

export interface BubbleDebugGlobals {
  __MURMURPAD_DEBUG_BUBBLE_LAYOUT__?: unknown;
  __MURMURPAD_DEBUG_BUBBLE_SLOWMO__?: unknown;
  __MURMURPAD_DEBUG_WAVEFORM__?: unknown;
}

const YES = new Set(['1', 'true', 'yes', 'on']);

function positive(value: unknown): number | null {
  const number = typeof value === 'number' ? value : typeof value === 'string' && value.trim() ? Number(value) : NaN;
  return Number.isFinite(number) && number > 0 ? number : null;
}

export function readBubbleDebug(search: string, globals: BubbleDebugGlobals): BubbleDebug {
  const params = new URLSearchParams(search);
  const layoutParam = params.get('bubbleDebugLayout');
  const debug: BubbleDebug = {
    layout: layoutParam !== null && YES.has(layoutParam.trim().toLowerCase()),
    slowMo: positive(params.get('bubbleSlowMo')) ?? 1,
    waveform: false
  };
  if (globals.__MURMURPAD_DEBUG_BUBBLE_LAYOUT__ !== undefined) debug.layout = Boolean(globals.__MURMURPAD_DEBUG_BUBBLE_LAYOUT__);
  debug.slowMo = positive(globals.__MURMURPAD_DEBUG_BUBBLE_SLOWMO__) ?? debug.slowMo;
  if (globals.__MURMURPAD_DEBUG_WAVEFORM__ !== undefined) debug.waveform = Boolean(globals.__MURMURPAD_DEBUG_WAVEFORM__);
  return debug;
}

export function applyBubbleDebug(debug: BubbleDebug, root: HTMLElement): void {
  root.classList.toggle('bubble-debug-layout', debug.layout);
  const slow = debug.slowMo > 1;
  root.classList.toggle('bubble-debug-slowmo', slow);
  if (slow) root.style.setProperty('--bubble-debug-slow-mo', String(debug.slowMo));
  else root.style.removeProperty('--bubble-debug-slow-mo');
}

// How much later a content-size change is reported, so a slowed animation is seen settling.
export function contentReportDelay(debug: BubbleDebug): number {
  return debug.slowMo > 1 ? 40 * debug.slowMo : 0;
}

// Logs how long a recording waited for its first level, and once a second how many level events
// arrived in that second.
export class WaveformTiming {
  private startedAt: number | null = null;
  private windowStart = 0;
  private count = 0;

  constructor(private readonly log: (message: string) => void) {}

  recordingStarted(now: number): void {
    this.startedAt = now;
    this.windowStart = now;
    this.count = 0;
  }

  level(now: number): void {
    if (this.startedAt !== null) {
      this.log(`[WAVEFORM] first level after ${Math.round(now - this.startedAt)}ms`);
      this.startedAt = null;
    }
    this.count += 1;
    if (now - this.windowStart >= 1000) {
      this.log(`[WAVEFORM] ${this.count} level events in the last second`);
      this.windowStart = now;
      this.count = 0;
    }
  }
}
