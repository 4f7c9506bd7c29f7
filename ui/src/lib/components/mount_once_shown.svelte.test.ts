// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { createRawSnippet, flushSync, mount, unmount } from 'svelte';
import MountOnceShown from './MountOnceShown.svelte';

let view: ReturnType<typeof mount> | null = null;
let created = 0;

const content = createRawSnippet(() => ({
  render: () => '<p data-content>dialog</p>',
  setup: () => {
    created += 1;
  }
}));

afterEach(() => {
  if (view) unmount(view);
  view = null;
  created = 0;
  document.body.innerHTML = '';
});

describe('mounting on first show', () => {
  it('renders nothing until first shown, then keeps one instance through hiding and showing', () => {
    const props = $state({ shown: false, children: content });
    view = mount(MountOnceShown, { target: document.body, props });
    flushSync();
    expect(document.querySelector('[data-content]')).toBeNull();
    props.shown = true;
    flushSync();
    expect(document.querySelector('[data-content]')).not.toBeNull();
    props.shown = false;
    flushSync();
    props.shown = true;
    flushSync();
    expect(document.querySelectorAll('[data-content]')).toHaveLength(1);
    expect(created).toBe(1);
  });

  it('renders at once when shown from the start', () => {
    view = mount(MountOnceShown, { target: document.body, props: { shown: true, children: content } });
    flushSync();
    expect(document.querySelector('[data-content]')).not.toBeNull();
  });
});
