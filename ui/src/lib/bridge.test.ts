import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  emit,
  invoke,
  invokeBound,
  listen,
  PageListeners,
  unwrap,
  type BackendEvent
} from './bridge';

type Handler = (message: BackendEvent<unknown>) => void;

// A transport like the shell's: commands answer from a table, events are delivered by hand.
class FakeTransport {
  calls: { cmd: string; args: Record<string, unknown> }[] = [];
  answers = new Map<string, () => Promise<unknown>>();
  handlers = new Map<number, { event: string; handler: Handler }>();
  unlistened: number[] = [];
  emitted: { event: string; payload: unknown }[] = [];
  private nextId = 1;

  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args });
    const answer = this.answers.get(cmd);
    return answer ? answer() : Promise.reject(`Command ${cmd} not found`);
  }
  async listen(event: string, handler: Handler): Promise<number> {
    const id = this.nextId++;
    this.handlers.set(id, { event, handler });
    return id;
  }
  async unlisten(_event: string, id: number): Promise<void> {
    this.unlistened.push(id);
  }
  async emit(event: string, payload?: unknown): Promise<void> {
    this.emitted.push({ event, payload });
  }
  // Delivers to every handler ever registered for the event, as a message in flight would.
  deliver(event: string, payload: unknown) {
    for (const [id, entry] of this.handlers) {
      if (entry.event === event) entry.handler({ event, id, payload });
    }
  }
}

let fake: FakeTransport;
const global = globalThis as { __MURMURPAD__?: unknown };

beforeEach(() => {
  fake = new FakeTransport();
  global.__MURMURPAD__ = fake;
});
afterEach(() => {
  delete global.__MURMURPAD__;
});

describe('bound calls', () => {
  it.each([
    ['an object', { provider: 'groq', models: ['a'] }],
    ['a text', 'linux'],
    ['null', null],
    ['nothing', undefined]
  ])('wrap %s as the ok envelope', async (_name, answer) => {
    fake.answers.set('get_thing', () => Promise.resolve(answer));
    await expect(invokeBound('get_thing', { recordId: 7 })).resolves.toEqual({
      status: 'ok',
      data: answer
    });
    expect(fake.calls).toEqual([{ cmd: 'get_thing', args: { recordId: 7 } }]);
  });

  it.each([
    ['a text', 'Failed to save provider: disk full'],
    ['an object', { code: 3, message: 'busy' }],
    ['null', null]
  ])('wrap a rejection with %s as the error envelope', async (_name, error) => {
    fake.answers.set('save_thing', () => Promise.reject(error));
    await expect(invokeBound('save_thing')).resolves.toEqual({ status: 'error', error });
  });

  it('rethrow a rejection that is an Error object', async () => {
    const failure = new TypeError('answer could not be parsed');
    fake.answers.set('get_thing', () => Promise.reject(failure));
    await expect(invokeBound('get_thing')).rejects.toBe(failure);
  });

  it('send an empty object to a command without arguments', async () => {
    fake.answers.set('get_platform', () => Promise.resolve('linux'));
    await invokeBound('get_platform');
    await invoke('get_platform');
    expect(fake.calls.map((call) => call.args)).toEqual([{}, {}]);
  });

  it('throw an Error when no transport is installed', async () => {
    delete global.__MURMURPAD__;
    await expect(invokeBound('get_platform')).rejects.toThrow(/bridge is not installed/);
  });
});

describe('plain calls', () => {
  it('answer the raw value and reject with the error text', async () => {
    fake.answers.set('get_platform', () => Promise.resolve('linux'));
    await expect(invoke('get_platform')).resolves.toBe('linux');
    await expect(invoke('get_nothing')).rejects.toBe('Command get_nothing not found');
  });
});

describe('unwrap', () => {
  it('gives the data of ok and throws the error value of error unchanged', () => {
    expect(unwrap({ status: 'ok', data: [1, 2] })).toEqual([1, 2]);
    for (const error of ['plain text', { reason: 'x' }]) {
      let thrown: unknown = 'nothing thrown';
      try {
        unwrap({ status: 'error', error });
      } catch (caught) {
        thrown = caught;
      }
      expect(thrown).toBe(error);
    }
  });
});

describe('events', () => {
  it('deliver payloads until the unlisten function runs', async () => {
    const received: unknown[] = [];
    const unlisten = await listen<{ level: number }>('audio-level', (message) => {
      received.push(message.payload);
    });
    fake.deliver('audio-level', { level: 0.5 });
    fake.deliver('other-event', { level: 9 });
    unlisten();
    // Still on its way when the page let go of the listener.
    fake.deliver('audio-level', { level: 0.7 });
    unlisten();

    expect(received).toEqual([{ level: 0.5 }]);
    expect(fake.unlistened).toEqual([1]);
  });

  it('keep other listeners of the same event', async () => {
    const first: unknown[] = [];
    const second: unknown[] = [];
    const stopFirst = await listen('setting-changed', (m) => first.push(m.payload));
    await listen('setting-changed', (m) => second.push(m.payload));
    stopFirst();
    fake.deliver('setting-changed', { setting: 'analytics', value: true });
    expect(first).toEqual([]);
    expect(second).toEqual([{ setting: 'analytics', value: true }]);
  });

  it('emit the event with its payload', async () => {
    await emit('vocabulary-updated', ['Murmurpad']);
    expect(fake.emitted).toEqual([{ event: 'vocabulary-updated', payload: ['Murmurpad'] }]);
  });
});

describe('page listeners', () => {
  it('skip a failed registration and release the others together', async () => {
    const debug = vi.spyOn(console, 'debug').mockImplementation(() => {});
    const original = fake.listen.bind(fake);
    fake.listen = (event, handler) =>
      event === 'broken' ? Promise.reject('no such event plug-in') : original(event, handler);
    const received: string[] = [];
    const page = new PageListeners();
    await page.add('provider-changed', () => received.push('provider'));
    await page.add('broken', () => received.push('broken'));
    await page.add('ui-language-changed', () => received.push('language'));
    expect(debug).toHaveBeenCalledWith('Listener of broken skipped:', 'no such event plug-in');

    fake.deliver('provider-changed', {});
    fake.deliver('ui-language-changed', {});
    page.releaseAll();
    fake.deliver('provider-changed', {});
    expect(received).toEqual(['provider', 'language']);
    expect(fake.unlistened).toEqual([1, 2]);
    debug.mockRestore();
  });

  it('release a listener whose registration answers after the page was destroyed', async () => {
    let answer: (id: number) => void = () => {};
    fake.listen = (_event, handler) => {
      fake.handlers.set(9, { event: 'late', handler });
      return new Promise((resolve) => (answer = resolve));
    };
    const received: unknown[] = [];
    const page = new PageListeners();
    const adding = page.add('late', (m) => received.push(m.payload));
    page.releaseAll();
    answer(9);
    await adding;
    fake.deliver('late', 'after destroy');
    expect(received).toEqual([]);
    expect(fake.unlistened).toEqual([9]);
  });
});
