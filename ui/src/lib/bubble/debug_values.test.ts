// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { applyBubbleDebug, contentReportDelay, readBubbleDebug, WaveformTiming } from './debug_values';

describe('bubble debug values', () => {
  it.each([
    ['', {}, { layout: false, slowMo: 1, waveform: false }],
    ['?bubbleDebugLayout=%20YES%20&bubbleSlowMo=2.5', {}, { layout: true, slowMo: 2.5, waveform: false }],
    ['?bubbleDebugLayout=on', {}, { layout: true, slowMo: 1, waveform: false }],
    ['?bubbleDebugLayout=2&bubbleSlowMo=-3', {}, { layout: false, slowMo: 1, waveform: false }],
    ['?bubbleSlowMo=fast', {}, { layout: false, slowMo: 1, waveform: false }],
    // Globals win over the parameters; a global that is no positive number leaves the parameter.
    [
      '?bubbleDebugLayout=1&bubbleSlowMo=3',
      { __MURMURPAD_DEBUG_BUBBLE_LAYOUT__: 0, __MURMURPAD_DEBUG_BUBBLE_SLOWMO__: 0, __MURMURPAD_DEBUG_WAVEFORM__: 'x' },
      { layout: false, slowMo: 3, waveform: true }
    ],
    ['', { __MURMURPAD_DEBUG_BUBBLE_LAYOUT__: 'yes', __MURMURPAD_DEBUG_BUBBLE_SLOWMO__: 4 }, { layout: true, slowMo: 4, waveform: false }]
  ])('reads %s with %o', (search, globals, expected) => {
    expect(readBubbleDebug(search, globals)).toEqual(expected);
  });

  it('marks the document and slows the size report only above a factor of one', () => {
    const root = document.createElement('html');
    applyBubbleDebug({ layout: true, slowMo: 2, waveform: false }, root);
    expect([...root.classList]).toEqual(['bubble-debug-layout', 'bubble-debug-slowmo']);
    expect(root.style.getPropertyValue('--bubble-debug-slow-mo')).toBe('2');
    expect(contentReportDelay({ layout: true, slowMo: 2, waveform: false })).toBe(80);

    applyBubbleDebug({ layout: false, slowMo: 1, waveform: false }, root);
    expect([...root.classList]).toEqual([]);
    expect(root.style.getPropertyValue('--bubble-debug-slow-mo')).toBe('');
    expect(contentReportDelay({ layout: false, slowMo: 1, waveform: false })).toBe(0);
  });

  it('logs the delay to the first level once per recording and the levels of each second', () => {
    const lines: string[] = [];
    const timing = new WaveformTiming((line) => lines.push(line));
    timing.recordingStarted(1000);
    for (const now of [1120, 1500, 1900, 2100, 2200]) timing.level(now);
    timing.recordingStarted(5000);
    timing.level(5040);
    expect(lines).toEqual([
      '[WAVEFORM] first level after 120ms',
      '[WAVEFORM] 4 level events in the last second',
      '[WAVEFORM] first level after 40ms'
    ]);
  });
});
