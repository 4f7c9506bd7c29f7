// The input devices as the general tab shows them: the label of the device in use and the order
// of the priority list.
import { CommandBindings } from '$bindings';
import { translate } from '$lib/i18n';

export interface InputDevice {
  id: string;
  name: string;
  is_system_default: boolean;
  is_active: boolean;
  is_connected: boolean;
}

async function data<T>(call: Promise<{ status: 'ok'; data: T } | { status: 'error'; error: unknown }>): Promise<T> {
  const answer = await call;
  if (answer.status === 'error') throw answer.error;
  return answer.data;
}

export async function loadDevices(): Promise<InputDevice[]> {
  const list = await data(CommandBindings.getAudioDevices<InputDevice[]>());
  return Array.isArray(list) ? list : [];
}

// The preferred device, else the system default or the first device, else "none found".
export async function inputDeviceLabel(): Promise<string> {
  const name = (device: InputDevice) =>
    device.is_system_default ? translate('audioDevices.systemDefault') : device.name;
  try {
    const preferred = await data(CommandBindings.getPreferredAudioDevice<InputDevice | null>());
    if (preferred) return name(preferred);
    const devices = await loadDevices();
    const fallback = devices.find((d) => d.is_system_default) ?? devices[0];
    return fallback ? name(fallback) : translate('audioDevices.noDevices');
  } catch {
    return translate('audioDevices.noDevices');
  }
}

export async function saveDeviceOrder(devices: InputDevice[]): Promise<void> {
  await data(CommandBindings.updateDevicePriorities(devices.map((d) => d.id)));
}

export function moveToTop(devices: InputDevice[], id: string): InputDevice[] {
  const chosen = devices.find((d) => d.id === id);
  return chosen ? [chosen, ...devices.filter((d) => d.id !== id)] : devices;
}

// The system-default entry first, the others keeping their order; unchanged without one.
export function resetToDefault(devices: InputDevice[]): InputDevice[] {
  const system = devices.find((d) => d.is_system_default);
  return system ? moveToTop(devices, system.id) : devices;
}

// The entry that recording will use: the first connected one.
export function willUseIndex(devices: InputDevice[]): number {
  return devices.findIndex((d) => d.is_connected);
}
