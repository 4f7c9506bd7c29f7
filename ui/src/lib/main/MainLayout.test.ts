// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { ScriptedTransport, settle } from '$lib/testing/scripted_transport';
import FrameHarness from './testing/FrameHarness.svelte';
import { HELP_ADDRESSES } from './help_links';

let bridge: ScriptedTransport;
let app: ReturnType<typeof mount> | undefined;
let state: { view: string; settingsOpened: number };

const click = (selector: string) => {
  const element = document.querySelector<HTMLElement>(selector);
  if (!element) throw new Error(`no ${selector}`);
  element.click();
  flushSync();
};

const buttonWithText = (text: string) =>
  [...document.querySelectorAll<HTMLButtonElement>('button')].find((button) => button.textContent?.trim() === text);

function start(unsaved: boolean, view = 'styles'): void {
  state = { view, settingsOpened: 0 };
  app = mount(FrameHarness, { target: document.body, props: { probe: state, unsaved } });
  flushSync();
}

beforeEach(() => {
  vi.useFakeTimers();
  bridge = new ScriptedTransport().install();
  bridge.answer('set_window_theme', null).answer('plugin:opener|open_url', null);
});

afterEach(() => {
  if (app) unmount(app);
  app = undefined;
  document.body.innerHTML = '';
  vi.useRealTimers();
});

describe('the sidebar', () => {
  it('shows the entries in order, models apart, then settings and help', () => {
    start(false, 'home');
    const ids = [...document.querySelectorAll('[data-nav]')].map((node) => node.getAttribute('data-nav'));
    expect(ids).toEqual(['home', 'vocabulary', 'styles', 'transcribe-file', 'notes', 'models', 'settings', 'help']);
  });

  it('holds a switch away from unsaved style edits until it is confirmed', async () => {
    start(true);
    click('[data-nav="models"]');
    expect(state.view).toBe('styles');
    await vi.advanceTimersByTimeAsync(0);
    expect(document.querySelector('[role="dialog"]')?.textContent).toContain('Unsaved');
    buttonWithText('Stay Here')!.click();
    await settle();
    flushSync();
    expect(state.view).toBe('styles');

    click('[data-nav="notes"]');
    await vi.advanceTimersByTimeAsync(0);
    buttonWithText('Switch Anyway')!.click();
    await settle();
    flushSync();
    expect(state.view).toBe('notes');
  });

  it('opens settings at once and switches to styles itself without asking', () => {
    start(true);
    click('[data-nav="settings"]');
    expect(state.settingsOpened).toBe(1);
    click('[data-nav="styles"]');
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(state.view).toBe('styles');
  });

  it('switches at once without unsaved changes', () => {
    start(false);
    click('[data-nav="vocabulary"]');
    expect(state.view).toBe('vocabulary');
  });
});

describe('the help menu', () => {
  it('opens the chosen page in the browser and closes', async () => {
    start(false, 'home');
    click('[data-nav="help"]');
    click('[data-help-entry="bug"]');
    await settle();
    expect(bridge.callsOf('plugin:opener|open_url')).toEqual([{ url: HELP_ADDRESSES.issues }]);
    expect(document.querySelector('[data-help-menu]')).toBeNull();
  });

  it('closes on a press outside and on Escape, not on a press inside', () => {
    start(false, 'home');
    click('[data-nav="help"]');
    document.querySelector('[data-help-menu]')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    flushSync();
    expect(document.querySelector('[data-help-menu]')).not.toBeNull();
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    flushSync();
    expect(document.querySelector('[data-help-menu]')).toBeNull();
    click('[data-nav="help"]');
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    flushSync();
    expect(document.querySelector('[data-help-menu]')).toBeNull();
  });

  it('logs a failed opening and still closes', async () => {
    bridge.fail('plugin:opener|open_url', 'no handler');
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    start(false, 'home');
    click('[data-nav="help"]');
    click('[data-help-entry="discord"]');
    await settle();
    expect(logged).toHaveBeenCalledWith('Failed to open external link', 'no handler');
    expect(document.querySelector('[data-help-menu]')).toBeNull();
    logged.mockRestore();
  });
});

describe('the language popover', () => {
  it('offers the sixteen translation targets and hides a single input language', () => {
    start(false, 'home');
    click('[data-language-settings]');
    const targets = document.querySelectorAll('[data-target-language] option:not([disabled])');
    expect(targets).toHaveLength(16);
    expect(document.querySelector('[data-input-language-row]')).toBeNull();
  });
});

describe('the theme button', () => {
  it('names the theme it switches to', () => {
    start(false, 'home');
    const before = document.querySelector('[data-theme-toggle]')!.getAttribute('title');
    click('[data-theme-toggle]');
    const after = document.querySelector('[data-theme-toggle]')!.getAttribute('title');
    expect([before, after].sort()).toEqual(['Switch to dark mode', 'Switch to light mode']);
    expect(document.documentElement.classList.contains('dark')).toBe(after === 'Switch to light mode');
  });
});
