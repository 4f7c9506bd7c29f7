// Draws the bubble's waveform strip: a flat line before any sound, the level history while
// recording, a moving sine line while processing.
export interface WaveformColours {
  waiting: string;
  baseline: string;
  recording: string;
}

export const DEFAULT_COLOURS: WaveformColours = {
  waiting: 'rgba(255, 255, 255, 0.5)',
  baseline: 'rgba(203, 213, 225, 0.75)',
  recording: 'rgba(0, 255, 170, 1)'
};

export function readColours(element: Element): WaveformColours {
  const style = getComputedStyle(element);
  const read = (name: string, fallback: string) => style.getPropertyValue(name).trim() || fallback;
  return {
    waiting: read('--waveform-waiting', DEFAULT_COLOURS.waiting),
    baseline: read('--waveform-baseline', DEFAULT_COLOURS.baseline),
    recording: read('--waveform-recording', DEFAULT_COLOURS.recording)
  };
}

const TAPER = 40;

function taper(x: number, width: number): number {
  return Math.min(1, x / TAPER, (width - x) / TAPER);
}

function withAlpha(colour: string, alpha: number): string {
  const match = colour.match(/rgba?\(([^)]+)\)/);
  if (!match) return colour;
  const [r, g, b] = match[1].split(',').map((part) => part.trim());
  return `rgba(${r}, ${g}, ${b}, ${alpha})`;
}

export function drawWaveform(
  context: CanvasRenderingContext2D,
  mode: { recording: boolean; processing: boolean; audioSeen: boolean },
  history: readonly number[],
  colours: WaveformColours,
  now: number
): void {
  const { width, height } = context.canvas;
  const centre = height / 2;
  context.clearRect(0, 0, width, height);
  context.shadowBlur = 0;
  if (mode.recording) {
    if (!mode.audioSeen || Math.max(...history) < 0.001) {
      context.strokeStyle = colours.baseline;
      context.lineWidth = 1;
      context.beginPath();
      context.moveTo(0, centre);
      context.lineTo(width, centre);
      context.stroke();
      return;
    }
    const step = width / (history.length - 1);
    const points = history.map((value, i) => ({ x: i * step, y: value * 0.45 * height * taper(i * step, width) }));
    const gradient = context.createLinearGradient(0, 0, width, 0);
    gradient.addColorStop(0, withAlpha(colours.recording, 0));
    gradient.addColorStop(0.15, withAlpha(colours.recording, 0.2));
    gradient.addColorStop(0.5, colours.recording);
    gradient.addColorStop(0.85, withAlpha(colours.recording, 0.2));
    gradient.addColorStop(1, withAlpha(colours.recording, 0));
    context.fillStyle = gradient;
    context.shadowColor = colours.recording;
    context.shadowBlur = 15;
    context.beginPath();
    context.moveTo(0, centre);
    for (const sign of [-1, 1]) {
      const run = sign < 0 ? points : [...points].reverse();
      for (let i = 0; i < run.length - 1; i++) {
        const midX = (run[i].x + run[i + 1].x) / 2;
        const midY = centre + (sign * (run[i].y + run[i + 1].y)) / 2;
        context.quadraticCurveTo(run[i].x, centre + sign * run[i].y, midX, midY);
      }
    }
    context.closePath();
    context.fill();
    return;
  }
  if (mode.processing) {
    context.strokeStyle = colours.waiting;
    context.lineWidth = 2;
    context.beginPath();
    for (let x = 0; x <= width; x++) {
      const y = centre + 4 * taper(x, width) * Math.sin(x * 0.02 + now * 0.003);
      if (x === 0) context.moveTo(x, y);
      else context.lineTo(x, y);
    }
    context.stroke();
  }
}
