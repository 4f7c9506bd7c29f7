// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { get } from 'svelte/store';
import { ScriptedTransport, settle } from '$lib/testing/scripted_transport';
import { toasts } from '$lib/stores/toasts';
import DevicePriorityList from './DevicePriorityList.svelte';
import { inputDeviceLabel, resetToDefault, type InputDevice } from './devices';

const device = (id: string, change: Partial<InputDevice> = {}): InputDevice => ({
  id,
  name: `Mic ${id}`,
  is_system_default: false,
  is_active: false,
  is_connected: true,
  ...change
});

let bridge: ScriptedTransport;

beforeEach(() => {
  bridge = new ScriptedTransport().install();
});

afterEach(() => {
  delete (globalThis as { __MURMURPAD__?: unknown }).__MURMURPAD__;
});

describe('the input device label', () => {
  it.each([
    ['the preferred device', device('a'), [], 'Mic a'],
    ['the preferred system default', device('d', { is_system_default: true }), [], 'System Default Device'],
    ['the system default of the list', null, [device('a'), device('d', { is_system_default: true })], 'System Default Device'],
    ['the first device of the list', null, [device('b'), device('c')], 'Mic b'],
    ['an empty list', null, [], 'No audio devices found']
  ])('names %s', async (_, preferred, list, label) => {
    bridge.answer('get_preferred_audio_device', preferred).answer('get_audio_devices', list);
    expect(await inputDeviceLabel()).toBe(label);
  });

  it('says none was found when asking fails', async () => {
    bridge.fail('get_preferred_audio_device', 'no audio service');
    expect(await inputDeviceLabel()).toBe('No audio devices found');
  });
});

describe('the device order', () => {
  it('puts the system default first, keeping the others, or changes nothing without one', () => {
    const list = [device('a'), device('b'), device('d', { is_system_default: true }), device('c')];
    expect(resetToDefault(list).map((d) => d.id)).toEqual(['d', 'a', 'b', 'c']);
    const without = [device('b'), device('a')];
    expect(resetToDefault(without)).toBe(without);
  });

  async function openDialog(onDevicesUpdated = () => {}) {
    const host = document.createElement('div');
    document.body.append(host);
    const props = $state({ open: true, onDevicesUpdated });
    const view = mount(DevicePriorityList, { target: host, props });
    await settle(20);
    flushSync();
    return { host, props, close: () => (unmount(view), host.remove()) };
  }

  it('saves the shown order on Done and closes', async () => {
    let updated = 0;
    bridge.answer('get_audio_devices', [device('a', { is_active: true }), device('b', { is_connected: false })]).answer('update_device_priorities', null);
    const { host, props, close } = await openDialog(() => void updated++);
    expect([...host.querySelectorAll('[data-device-name]')].map((n) => n.textContent)).toEqual(['Mic a', 'Mic b']);
    expect(host.textContent).toContain('Disconnected');
    (host.querySelector('[data-device-done]') as HTMLButtonElement).click();
    await settle(20);
    expect(bridge.callsOf('update_device_priorities')).toEqual([{ deviceIds: ['a', 'b'] }]);
    expect(updated).toBe(1);
    expect(props.open).toBe(false);
    close();
  });

  it('keeps the dialog open and says so when the order cannot be saved', async () => {
    bridge.answer('get_audio_devices', [device('a'), device('b')]).fail('update_device_priorities', 'disk full');
    const { host, props, close } = await openDialog();
    (host.querySelector('[data-device-done]') as HTMLButtonElement).click();
    await settle(20);
    expect(props.open).toBe(true);
    expect(get(toasts).at(-1)).toMatchObject({ type: 'error', message: 'Saving failed: disk full' });
    close();
  });
});
