// The pages' only way to the back end: commands, back-end events and the one event a page sends.
// It wraps the transport that the shell installs before any page script runs (TRANSPORT.md).

export type CommandResult<T> = { status: 'ok'; data: T } | { status: 'error'; error: unknown };

export interface BackendEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => void;

// What the shell places beside the transport for the pages to read synchronously.
export interface OsInfo {
  platform: string;
  osType: string;
  arch: string;
}

export interface AnalyticsSettings {
  posthogKey: string;
  posthogHost: string;
}

// Where the fallback update check reads the release manifest, the download mirrors in the order
// tried, and the release repository's API (build settings).
export interface UpdateHosts {
  manifestBaseUrl: string;
  mirrorBaseUrls: string[];
  releasesApiBaseUrl: string;
}

interface Transport {
  os?: OsInfo;
  analytics?: AnalyticsSettings;
  updates?: UpdateHosts;
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (message: BackendEvent<unknown>) => void): Promise<number>;
  unlisten(event: string, id: number): Promise<void>;
  emit(event: string, payload?: unknown): Promise<void>;
}

declare global {
  interface Window {
    __MURMURPAD__?: Transport;
  }
}

function transport(): Transport {
  const installed = (globalThis as { __MURMURPAD__?: Transport }).__MURMURPAD__;
  if (!installed) throw new Error('The Murmurpad bridge is not installed in this page');
  return installed;
}

// A plain call: the command's answer, or a rejection with its error.
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return transport().invoke(cmd, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

// A bound call: the answer wrapped as an envelope. An error answer of the back end becomes the
// error envelope; an Error object is a fault of the page or the bridge and is thrown on.
export async function invokeBound<T = unknown>(
  cmd: string,
  args: Record<string, unknown> = {}
): Promise<CommandResult<T>> {
  try {
    return { status: 'ok', data: await invoke<T>(cmd, args) };
  } catch (error) {
    if (error instanceof Error) throw error;
    return { status: 'error', error };
  }
}

// The data of an "ok" envelope; an "error" envelope throws its error value unchanged.
export function unwrap<T>(result: CommandResult<T>): T {
  if (result.status === 'ok') return result.data;
  throw result.error;
}

// Registers a handler; the answer removes it. No call reaches the handler once the unlisten
// function has run, even for an event that was already on its way.
export async function listen<T = unknown>(
  event: string,
  handler: (message: BackendEvent<T>) => void
): Promise<UnlistenFn> {
  const bridge = transport();
  let active = true;
  const id = await bridge.listen(event, (message) => {
    if (active) handler(message as BackendEvent<T>);
  });
  return () => {
    if (!active) return;
    active = false;
    bridge.unlisten(event, id).catch(() => {});
  };
}

// The listeners of one page: registered while it mounts, all released when it is destroyed.
// A registration that fails is logged at debug level and skipped; the page works on without
// that event.
export class PageListeners {
  private unlisteners: UnlistenFn[] = [];
  private released = false;

  async add<T = unknown>(event: string, handler: (message: BackendEvent<T>) => void): Promise<void> {
    let unlisten: UnlistenFn;
    try {
      unlisten = await listen<T>(event, handler);
    } catch (error) {
      console.debug(`Listener of ${event} skipped:`, error);
      return;
    }
    // The page may be gone before the registration answered.
    if (this.released) unlisten();
    else this.unlisteners.push(unlisten);
  }

  releaseAll(): void {
    this.released = true;
    for (const unlisten of this.unlisteners.splice(0)) unlisten();
  }
}

export function emit(event: string, payload?: unknown): Promise<void> {
  try {
    return transport().emit(event, payload);
  } catch (error) {
    return Promise.reject(error);
  }
}

// The OS-information values of the shell, or none outside the application.
export function osInfo(): OsInfo | null {
  return (globalThis as { __MURMURPAD__?: Transport }).__MURMURPAD__?.os ?? null;
}

// The page analytics client's key and host (build settings); empty when the build has none.
export function analyticsSettings(): AnalyticsSettings {
  const settings = (globalThis as { __MURMURPAD__?: Transport }).__MURMURPAD__?.analytics;
  return { posthogKey: settings?.posthogKey ?? '', posthogHost: settings?.posthogHost ?? '' };
}

// The release hosts and mirrors; empty when the build sets none (no update is offered).
export function updateHosts(): UpdateHosts {
  const hosts = (globalThis as { __MURMURPAD__?: Transport }).__MURMURPAD__?.updates;
  return {
    manifestBaseUrl: hosts?.manifestBaseUrl ?? '',
    mirrorBaseUrls: Array.isArray(hosts?.mirrorBaseUrls) ? hosts.mirrorBaseUrls.filter((mirror) => !!mirror) : [],
    releasesApiBaseUrl: hosts?.releasesApiBaseUrl ?? ''
  };
}
