// A diagnostic seam of both windows: the answer of one real command and the events this window
// receives, on `window.__murmurpadProbe`, so that a desktop test can read them back and make
// calls through the same bridge the pages use.
import { env } from '$env/dynamic/public';
import { emit, invoke, invokeBound, type PageListeners, type CommandResult } from './bridge';

export const PROBE_EVENT = 'bridge-probe';

export interface ProbeState {
  page: string;
  platform: string | null;
  platformError: string | null;
  // Names of the public build settings ("PUBLIC_…" variables) that the build handed the pages.
  publicSettings: string[];
  events: unknown[];
  // Set once the page's start steps are done and it follows the back end's events.
  started: boolean;
}

export interface BridgeProbe {
  state: ProbeState;
  call(cmd: string, args?: Record<string, unknown>): Promise<CommandResult<unknown>>;
  emit(event: string, payload?: unknown): Promise<void>;
}

declare global {
  interface Window {
    __murmurpadProbe?: BridgeProbe;
  }
}

// Starts the probe of one page, listening through the page's listeners.
export async function startProbe(page: string, listeners: PageListeners): Promise<void> {
  const state: ProbeState = {
    page,
    platform: null,
    platformError: null,
    publicSettings: Object.keys(env),
    events: [],
    started: false
  };
  window.__murmurpadProbe = { state, call: invokeBound, emit };

  await listeners.add(PROBE_EVENT, (message) => {
    state.events.push(message.payload);
  });
  try {
    state.platform = await invoke<string>('get_platform');
  } catch (error) {
    state.platformError = String(error);
  }
}

// Notes on the probe that the page's start steps are done.
export function markProbeStarted(): void {
  if (window.__murmurpadProbe) window.__murmurpadProbe.state.started = true;
}
