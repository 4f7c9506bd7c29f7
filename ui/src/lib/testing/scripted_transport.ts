// A stand-in for the shell's transport (`window.__MURMURPAD__`) in unit tests: every call is
// recorded, answers come from a script of handlers per command, and back-end events can be
// pushed to the page's listeners.
import type { BackendEvent, UpdateHosts } from '$lib/bridge';

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown>;
}

type Answer = (args: Record<string, unknown>) => unknown;

// Thrown by an answer to make the command reject with `value` (the back end's error text).
export class Rejection {
  constructor(readonly value: unknown) {}
}

export class ScriptedTransport {
  readonly calls: RecordedCall[] = [];
  readonly emitted: { event: string; payload: unknown }[] = [];
  private answers = new Map<string, Answer>();
  private listeners = new Map<string, Map<number, (message: BackendEvent<unknown>) => void>>();
  private nextId = 1;
  os: Record<string, string> | undefined = { platform: 'linux', osType: 'linux', arch: 'x86_64' };
  analytics: { posthogKey: string; posthogHost: string } | undefined;
  updates: UpdateHosts | undefined;

  // Answers `cmd` with the value (or the function's result); a Rejection rejects.
  answer(cmd: string, value: unknown): this {
    this.answers.set(cmd, typeof value === 'function' ? (value as Answer) : () => value);
    return this;
  }

  fail(cmd: string, error: unknown): this {
    return this.answer(cmd, () => new Rejection(error));
  }

  callsOf(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
  }

  invoke = async (cmd: string, args: Record<string, unknown>): Promise<unknown> => {
    this.calls.push({ cmd, args });
    const answer = this.answers.get(cmd);
    if (!answer) throw `command ${cmd} is not scripted`;
    const value = await answer(args);
    if (value instanceof Rejection) throw value.value;
    return value;
  };

  listen = async (event: string, handler: (message: BackendEvent<unknown>) => void): Promise<number> => {
    const id = this.nextId++;
    if (!this.listeners.has(event)) this.listeners.set(event, new Map());
    this.listeners.get(event)!.set(id, handler);
    return id;
  };

  unlisten = async (event: string, id: number): Promise<void> => {
    this.listeners.get(event)?.delete(id);
  };

  emit = async (event: string, payload?: unknown): Promise<void> => {
    this.emitted.push({ event, payload });
  };

  // Delivers a back-end event to every listener of `event`.
  push(event: string, payload: unknown): void {
    for (const [id, handler] of this.listeners.get(event) ?? []) handler({ event, id, payload });
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  install(): this {
    (globalThis as { __MURMURPAD__?: unknown }).__MURMURPAD__ = this;
    return this;
  }
}

// Lets every pending promise callback run.
export async function settle(rounds = 10): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}
