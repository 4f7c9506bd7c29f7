// For component tests in a DOM: one component mounted into the page's body at a time, the page
// let settle (answers, timers of a few milliseconds, renders), and everything cleared afterwards.
import { flushSync, mount, unmount, type Component } from 'svelte';
import { settle } from './scripted_transport';

let mounted: ReturnType<typeof mount> | null = null;

export function mountInBody<Props extends Record<string, unknown>>(component: Component<Props>, props: Props): void {
  mounted = mount(component, { target: document.body, props });
}

// Lets scripted answers arrive and the page render them.
export async function shown(): Promise<void> {
  for (let i = 0; i < 5; i++) {
    await settle(20);
    flushSync();
  }
}

export function clearBody(): void {
  if (mounted) unmount(mounted);
  mounted = null;
  document.body.innerHTML = '';
  delete (globalThis as { __MURMURPAD__?: unknown }).__MURMURPAD__;
}
