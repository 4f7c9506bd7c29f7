import { afterEach, describe, expect, it, vi } from 'vitest';
import { waitLocale } from 'svelte-i18n';
import { locale } from '$lib/i18n';
import itUpdater from '$lib/i18n/it/updater.json';
import { UpdateButton } from './update_button.svelte';

afterEach(() => vi.useRealTimers());

describe('the sidebar update button', () => {
  it.each([
    [false, 'success', "You're Up to Date"],
    [true, 'success', 'Update Installed']
  ])('after a check answering %s shows %s "%s" for 3 s', async (installed, status, text) => {
    vi.useFakeTimers();
    let finish: (value: boolean) => void = () => {};
    const button = new UpdateButton(() => new Promise((resolve) => (finish = resolve)));
    const pressed = button.press();
    expect(button).toMatchObject({ status: 'checking', text: 'Checking for updates...' });
    void button.press();
    finish(installed);
    await pressed;
    expect(button).toMatchObject({ status, text });
    vi.advanceTimersByTime(2999);
    expect(button.status).toBe(status);
    vi.advanceTimersByTime(1);
    expect(button).toMatchObject({ status: 'idle', text: '' });
  });

  it('goes back to idle after a declined offer and shows a failing check as an error', async () => {
    vi.useFakeTimers();
    const button = new UpdateButton(async () => false);
    button.markAvailable();
    await button.press();
    expect(button).toMatchObject({ status: 'idle', text: '' });
    const failing = new UpdateButton(async () => {
      throw new Error('boom');
    });
    await failing.press();
    expect(failing).toMatchObject({ status: 'error', text: 'Update Error' });
    vi.advanceTimersByTime(3000);
    expect(failing.status).toBe('idle');
  });

  it('says it is checking in the words of the interface language', async () => {
    locale.set('it');
    await waitLocale('it');
    try {
      const button = new UpdateButton(() => new Promise(() => {}));
      void button.press();
      expect(button).toMatchObject({ status: 'checking', text: itUpdater.checking });
    } finally {
      locale.set('en');
    }
  });
});
