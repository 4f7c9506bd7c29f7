// System notifications that the back end asks a page to show ("show-notification").
import { invoke } from '$lib/bridge';

async function permissionGranted(): Promise<boolean> {
  const current = Notification.permission;
  if (current !== 'default') return current === 'granted';
  return (await invoke<boolean>('plugin:notification|is_permission_granted')) === true;
}

export async function showSystemNotification(title: string, body: string): Promise<void> {
  try {
    let granted = await permissionGranted();
    if (!granted && Notification.permission === 'default') {
      granted = (await Notification.requestPermission()) === 'granted';
    }
    if (!granted) {
      console.log('Notification permission denied');
      return;
    }
    new Notification(title, { body });
  } catch (error) {
    console.error('Failed to send notification:', error);
  }
}
