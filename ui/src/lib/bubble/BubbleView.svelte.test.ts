// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { ScriptedTransport, settle } from '$lib/testing/scripted_transport';
import { themeStore } from '$lib/stores/theme';
import BubbleView from './BubbleView.svelte';
import { PENDING_TEXT_MAX_PX, PENDING_TEXT_MIN_PX, pendingTextHeight } from './phases';

const SESSION = '0b6c3a20-5d1e-4f7a-9c2b-3e4d5f6a7b8c';
let view: ReturnType<typeof mount> | null = null;
let bridge: ScriptedTransport;

beforeEach(async () => {
  bridge = new ScriptedTransport();
  for (const cmd of ['bubble_log', 'update_bubble_content_bounds', 'hide_floating_bubble', 'dismiss_pending_output', 'set_bubble_opacity']) bridge.answer(cmd, null);
  bridge
    .answer('get_platform', 'linux')
    .answer('get_failed_dictation', null)
    .answer('get_bubble_bootstrap_state', { active_session_id: null, phase: 'Ready', is_recording: false })
    .answer('get_shortcuts', [
      { id: 'default', keys: 'Alt+Space', mode: 'single_or_long', action: 'Record', order: 0 },
      { id: 'paste', keys: 'Control+Command+V', mode: 'single', action: 'PastePrevious', order: 1 }
    ])
    .install();
  view = mount(BubbleView, { target: document.body });
  // Mounted once the start-up state was read and applied (the last start step).
  for (let round = 0; round < 100 && bridge.callsOf('get_bubble_bootstrap_state').length === 0; round++) await settle();
  await settle();
});

afterEach(() => {
  themeStore.follow('light');
  if (view) unmount(view);
  view = null;
  document.body.innerHTML = '';
  delete (globalThis as { __MURMURPAD__?: unknown }).__MURMURPAD__;
});

const hint = () => document.querySelector('[data-paste-hint]');
const panel = () => document.querySelector('[data-pending-output]');

async function showPending(reason: string, action: unknown = null): Promise<void> {
  bridge.push('clickable-bubble', { sessionId: SESSION, text: 'words that could not be typed', reason, action });
  await settle();
  flushSync();
}

describe('pending-output panel', () => {
  it('reminds of the paste-previous shortcut only for texts the user may paste later', async () => {
    const cases: [string, boolean][] = [
      ['not_editable', true],
      ['focus_lost', true],
      ['answer', false],
      ['error', false],
      ['notice', false],
      ['image_not_supported', false]
    ];
    for (const [reason, shown] of cases) {
      await showPending(reason);
      expect(panel()?.querySelector('[data-pending-text]') ?? null, reason).not.toBeNull();
      expect(hint() !== null, reason).toBe(shown);
      if (shown) expect(hint()?.textContent?.replace(/\s+/g, ' ').trim()).toBe('Paste Result Ctrl + Super + V');
    }
  });

  it('lets a long text fill the panel instead of the reminder', async () => {
    // No layout here: the text area's content height stands in as 19.2 px per line of its value.
    Object.defineProperty(HTMLTextAreaElement.prototype, 'scrollHeight', {
      configurable: true,
      get(this: HTMLTextAreaElement) {
        return this.value.split('\n').length * 19.2 + 4;
      }
    });
    try {
      await showPending('not_editable');
      const area = panel()?.querySelector('[data-pending-text]') as HTMLTextAreaElement;
      expect(area.style.height).toBe(`${PENDING_TEXT_MIN_PX}px`);
      expect(hint()).not.toBeNull();
      bridge.push('clickable-bubble', { sessionId: SESSION, text: 'one\ntwo\nthree\nfour\nfive\nsix', reason: 'not_editable', action: null });
      await settle();
      flushSync();
      expect((panel()?.querySelector('[data-pending-text]') as HTMLTextAreaElement).style.height).toBe(`${PENDING_TEXT_MAX_PX}px`);
      expect(hint()).toBeNull();
    } finally {
      delete (HTMLTextAreaElement.prototype as { scrollHeight?: number }).scrollHeight;
    }
  });

  it('drops the reminder once the text was copied', async () => {
    bridge.answer('copy_pending_output', true);
    await showPending('not_editable');
    expect(hint()).not.toBeNull();
    (Array.from(panel()!.querySelectorAll('button')).find((b) => b.textContent?.trim() === 'Copy') as HTMLButtonElement).click();
    await settle();
    flushSync();
    expect(panel()?.textContent).toContain('Copied');
    expect(hint()).toBeNull();
  });
});

describe('window opacity', () => {
  it('sends the window the opacity the pill shows at, at once when the box shows or hides', async () => {
    const steps: [string, () => Promise<void> | void, { opacity: number; durationMs: number }][] = [
      ['hidden', () => {}, { opacity: 0, durationMs: 0 }],
      ['shown', () => showPending('not_editable'), { opacity: 0.96, durationMs: 0 }],
      ['the dark theme', () => themeStore.follow('dark'), { opacity: 0.88, durationMs: 150 }],
      ['the pointer on it', () => bridge.push('bubble-hover-state', { hovering: true, opacity: 1 }), { opacity: 1, durationMs: 150 }],
      ['the pointer gone', () => bridge.push('bubble-hover-state', { hovering: false, opacity: 0.9 }), { opacity: 0.9, durationMs: 150 }],
      ['typed out', () => bridge.push('bubble-phase', { phase: 'Typing', session_id: SESSION }), { opacity: 0, durationMs: 500 }]
    ];
    for (const [what, act, sent] of steps) {
      await act();
      await settle();
      flushSync();
      expect(bridge.callsOf('set_bubble_opacity').at(-1), what).toEqual(sent);
    }
  });
});

describe('pending text height', () => {
  it('grows from two lines to one pixel short of five and counts as overflowing there', () => {
    const cases: [number, number, boolean][] = [
      [0, PENDING_TEXT_MIN_PX, false],
      [3 * 19.2 + 4, 3 * 19.2 + 4, false],
      [PENDING_TEXT_MAX_PX - 0.5, PENDING_TEXT_MAX_PX - 0.5, false],
      [5 * 19.2 + 4, PENDING_TEXT_MAX_PX, true],
      [400, PENDING_TEXT_MAX_PX, true]
    ];
    for (const [content, height, overflowing] of cases) expect(pendingTextHeight(content), String(content)).toEqual({ height, overflowing });
    expect([PENDING_TEXT_MIN_PX, PENDING_TEXT_MAX_PX]).toEqual([42.4, 99]);
  });
});

describe('waveform animation', () => {
  const step = async (event: string, payload: unknown) => {
    bridge.push(event, payload);
    await settle();
    flushSync();
  };

  it('stops under a panel that waits for the user, also when a late phase says the work goes on', async () => {
    // Other parts of the page (the polish countdown) ask for frames too: the waveform's frames are
    // those of the callback that the transcribing bubble asked with.
    const requested: FrameRequestCallback[] = [];
    const cancelled: number[] = [];
    const realRequest = window.requestAnimationFrame;
    const realCancel = window.cancelAnimationFrame;
    window.requestAnimationFrame = (callback: FrameRequestCallback) => requested.push(callback);
    window.cancelAnimationFrame = (id: number) => void cancelled.push(id);
    try {
      await step('recording-started', { session_id: SESSION });
      await step('bubble-phase', { phase: 'Transcribing', session_id: SESSION });
      expect(requested.length).toBeGreaterThan(0);
      // A late phase of the session leaves the error and the held-back text up; the polish decision
      // is the phase's own answer and gives way to it.
      const panels: [string, () => Promise<void>, boolean][] = [
        ['a polish decision', () => step('bubble-polish-rejected', { session_id: SESSION, rejected_text: 'polished', similarity_score: 0.2, similarity_threshold: 0.5 }), false],
        ['an error', () => showPending('error', { command: 'open_api_settings', labelKey: 'action.open_api_settings' }), true],
        ['a held-back text', () => showPending('not_editable'), true]
      ];
      for (const [what, show, late] of panels) {
        await show();
        if (late) {
          await step('bubble-phase', { phase: 'Transcribing', session_id: SESSION });
          expect(panel(), what).not.toBeNull();
        }
        const waveform = requested[0];
        const pending = requested.flatMap((callback, index) => (callback === waveform && !cancelled.includes(index + 1) ? [index + 1] : []));
        expect(pending, what).toEqual([]);
      }
    } finally {
      window.requestAnimationFrame = realRequest;
      window.cancelAnimationFrame = realCancel;
    }
  });

  it('draws a recording as its levels arrive, ten times a second, and moves on frames only while processing', async () => {
    const requested: FrameRequestCallback[] = [];
    const realRequest = window.requestAnimationFrame;
    const realCancel = window.cancelAnimationFrame;
    const realContext = HTMLCanvasElement.prototype.getContext;
    const realNow = performance.now.bind(performance);
    let now = 1000;
    let drawn = 0;
    window.requestAnimationFrame = (callback: FrameRequestCallback) => requested.push(callback);
    window.cancelAnimationFrame = () => {};
    performance.now = () => now;
    // A drawing context that counts the pictures begun (each starts by clearing the strip).
    const context = new Proxy(
      {},
      {
        get: (_target, name) =>
          name === 'canvas'
            ? { width: 300, height: 28 }
            : name === 'clearRect'
              ? () => void (drawn += 1)
              : name === 'createLinearGradient'
                ? () => ({ addColorStop: () => {} })
                : () => {},
        set: () => true
      }
    );
    HTMLCanvasElement.prototype.getContext = (() => context) as unknown as typeof realContext;
    const runFrames = () => {
      const due = requested.splice(0);
      for (const callback of due) callback(now);
      return due.length;
    };
    try {
      await step('recording-started', { session_id: SESSION });
      drawn = 0;
      for (let level = 0; level < 10; level++) {
        now += 50;
        await step('audio-level', { level: 0.1 * level, samples: [0.1 * level, -0.05 * level] });
      }
      expect(drawn).toBe(5);
      expect(runFrames()).toBe(0);
      await step('bubble-phase', { phase: 'Transcribing', session_id: SESSION });
      drawn = 0;
      for (let frame = 0; frame < 3; frame++) expect(runFrames(), `processing frame ${frame}`).toBe(1);
      expect(drawn).toBe(3);
    } finally {
      window.requestAnimationFrame = realRequest;
      window.cancelAnimationFrame = realCancel;
      HTMLCanvasElement.prototype.getContext = realContext;
      performance.now = realNow;
    }
  });
});

describe('the error of a failed dictation', () => {
  const failed = (sessionId: string, retrying = false) => ({ sessionId, durationMs: 1800, failedAt: 1, message: 'Service down', retrying });
  const buttons = () => [...(panel()?.querySelectorAll('button') ?? [])].map((button) => button.textContent?.trim());

  it('offers Retry for the dictation the back end keeps, and retries that one', async () => {
    bridge.answer('retry_failed_dictation', 'did the build pass');
    const cases: [unknown, string[]][] = [
      [null, ['OK']],
      [failed('9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d'), ['OK']],
      [failed(SESSION, true), ['OK']],
      [failed(SESSION), ['Retry', 'OK']]
    ];
    for (const [kept, shown] of cases) {
      bridge.push('failed-dictation-changed', kept);
      await showPending('error');
      expect(buttons(), JSON.stringify(kept)).toEqual(shown);
    }
    (panel()?.querySelector('[data-retry]') as HTMLButtonElement).click();
    await settle();
    expect(bridge.callsOf('retry_failed_dictation')).toEqual([{ sessionId: SESSION }]);
    expect(bridge.callsOf('dismiss_pending_output')).toHaveLength(1);
  });

  it('offers no Retry for a held-back text of the same dictation', async () => {
    bridge.push('failed-dictation-changed', failed(SESSION));
    await showPending('not_editable');
    expect(panel()?.querySelector('[data-retry]') ?? null).toBeNull();
  });
});
