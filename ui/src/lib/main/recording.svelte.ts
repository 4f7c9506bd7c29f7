// Dictation started from the page (the notes view's button): the page's recording flags and
// status text, kept in step with the back end's recording events.
import { get } from 'svelte/store';
import { CommandBindings } from '$bindings';
import { unwrap } from '$lib/bridge';
import { trackRecordingAction } from '$lib/analytics';
import { configStore } from '$lib/stores/config_store';
import { wordCount } from './vocabulary_autosave.svelte';
import { errorText } from './text_autosave.svelte';

export class RecordingState {
  isRecording = $state(false);
  hasRecording = $state(false);
  status = $state('Ready');
  error = $state('');
  lastTranscription = $state('');
  transcriptions = $state(0);
  private startedAt = 0;

  constructor(private readonly now: () => number = () => Date.now()) {}

  toggle = async (): Promise<void> => {
    if (this.isRecording) await this.stop();
    else await this.start();
  };

  private async start(): Promise<void> {
    this.isRecording = true;
    this.startedAt = this.now();
    this.status = 'Recording...';
    this.error = '';
    try {
      unwrap(await CommandBindings.startVoiceRecording('ui'));
    } catch (error) {
      this.error = `Failed to start recording: ${errorText(error)}`;
      this.isRecording = false;
      this.status = 'Error';
    }
  }

  private async stop(): Promise<void> {
    this.status = 'Transcribing...';
    this.error = '';
    try {
      const text = unwrap(await CommandBindings.stopVoiceRecordingAndTranscribe<unknown>());
      const duration = (this.now() - this.startedAt) / 1000;
      const config = get(configStore);
      trackRecordingAction(
        'recording_complete',
        {
          duration,
          word_count: wordCount(typeof text === 'string' ? text.trim() : ''),
          source: 'ui',
          provider: config.selectedProvider,
          model: config.selectedModel,
          language: config.selectedInputLanguage
        },
        { duration_seconds: duration, format: 'wav' }
      );
      this.isRecording = false;
      this.hasRecording = true;
    } catch (error) {
      this.error = `Failed to transcribe: ${errorText(error)}`;
      this.isRecording = false;
      this.status = 'Error';
    }
  }

  recordingComplete(payload: { has_audio?: unknown }): void {
    if (payload?.has_audio) {
      this.hasRecording = true;
      this.status = 'Transcribing...';
    } else {
      this.status = 'Ready';
    }
    this.isRecording = false;
  }

  recordingStopped(payload: { phase?: unknown }): void {
    this.isRecording = false;
    if (typeof payload?.phase === 'string' && payload.phase.toLowerCase() === 'cancelling') {
      this.status = 'Ready';
      this.error = '';
    }
  }

  // Answers whether a new text arrived.
  transcriptionComplete(payload: { success?: unknown; text?: unknown }): boolean {
    this.status = 'Ready';
    this.isRecording = false;
    this.error = '';
    if (payload?.success === true && typeof payload.text === 'string' && payload.text.length > 0) {
      this.lastTranscription = payload.text;
      this.transcriptions += 1;
      this.hasRecording = true;
      return true;
    }
    return false;
  }
}
