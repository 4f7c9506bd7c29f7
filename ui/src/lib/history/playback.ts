// Playing a record's audio: the WAV bytes from the back end in an audio element, one at a time.
import { CommandBindings } from '$bindings';
import { unwrap } from '$lib/bridge';
import { translate } from '$lib/i18n';

// The reasons by the audio element's error codes.
const MEDIA_ERRORS: Record<number, string> = { 1: 'aborted', 2: 'network', 3: 'format', 4: 'notFound' };

export function mediaErrorText(code: number | undefined): string {
  const reason = translate(`history.errors.playback.${MEDIA_ERRORS[code ?? 0] ?? 'unknown'}`);
  return translate('history.errors.playFailed', { reason });
}

export interface PlaybackEvents {
  onChange: (playingId: string | null) => void;
  onError: (message: string) => void;
}

export class AudioPlayback {
  private audio: HTMLAudioElement | null = null;
  private url: string | null = null;
  playingId: string | null = null;

  constructor(private readonly events: PlaybackEvents) {}

  // Playing the record that plays stops it; another record stops the one that plays first.
  async toggle(recordId: string, audioPath: string): Promise<void> {
    const same = this.playingId === recordId;
    this.stop();
    if (same) return;
    this.playingId = recordId;
    this.events.onChange(recordId);
    try {
      const bytes = unwrap(await CommandBindings.readHistoryAudio<number[]>(audioPath));
      if (this.playingId !== recordId) return;
      this.url = URL.createObjectURL(new Blob([new Uint8Array(bytes)], { type: 'audio/wav' }));
      const audio = new Audio(this.url);
      this.audio = audio;
      audio.onended = () => this.stop();
      audio.onerror = () => {
        const code = audio.error?.code;
        this.stop();
        this.events.onError(mediaErrorText(code));
      };
      await audio.play();
    } catch (error) {
      if (this.playingId !== recordId) return;
      this.stop();
      this.events.onError(translate('history.errors.playFailedWithError', { error: error instanceof Error ? error.message : String(error) }));
    }
  }

  stop(): void {
    if (this.audio) {
      this.audio.onended = null;
      this.audio.onerror = null;
      this.audio.pause();
      this.audio = null;
    }
    if (this.url) URL.revokeObjectURL(this.url);
    this.url = null;
    if (this.playingId !== null) {
      this.playingId = null;
      this.events.onChange(null);
    }
  }
}
