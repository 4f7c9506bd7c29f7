// The note being written: typed, or dictated through the main page's recording. While a realtime
// model (or the local live preview) runs, the box shows the text as it is recognised; a cancelled
// recording gives back the text from before.
import { dictationStep, initialDictation, joinLive, type DictationSignals, type DictationState } from './note_dictation';

export interface PageRecording {
  isRecording: boolean;
  status: string;
  lastTranscription: string;
}

interface SessionPayload {
  session_id?: string | null;
  phase?: string;
  text?: string;
}

export class NoteBox {
  dictation: DictationState = initialDictation();
  private live = false;
  private liveSession: string | null = null;
  private liveText = '';
  private baseText = '';

  constructor(private readonly onChange: (note: string) => void) {}

  get text(): string {
    return this.dictation.currentNote;
  }

  set text(value: string) {
    this.dictation = { ...this.dictation, currentNote: value };
  }

  get pendingSave(): boolean {
    return this.dictation.pendingSave;
  }

  get isLive(): boolean {
    return this.live;
  }

  // At the start of a recording: whether its text arrives live.
  startLive(liveMode: boolean): void {
    this.live = liveMode;
    this.liveSession = null;
    this.liveText = '';
    this.baseText = liveMode ? this.text : '';
  }

  recordingStarted(payload: SessionPayload, isRecording: boolean): void {
    if (this.live && isRecording && payload?.session_id) this.liveSession = payload.session_id;
  }

  transcriptionUpdate(payload: SessionPayload, isRecording: boolean): void {
    if (!this.live || !(isRecording || this.dictation.waitingForTranscription)) return;
    const session = payload?.session_id;
    if (!session) return;
    if (this.liveSession === null) this.liveSession = session;
    else if (session !== this.liveSession) return;
    if (!payload.text) return;
    this.liveText = payload.text;
    this.setText(joinLive(this.baseText, this.liveText));
  }

  recordingStopped(payload: SessionPayload): void {
    if (!this.live || (payload?.phase ?? '').toLowerCase() !== 'cancelling') return;
    const session = payload?.session_id;
    if (session && this.liveSession !== null && session !== this.liveSession) return;
    this.live = false;
    this.dictation = { ...this.dictation, waitingForTranscription: false, pendingSave: false };
    this.setText(this.baseText);
  }

  // Every change of the page's recording flag or status.
  pageChanged(page: PageRecording): DictationSignals {
    const live = this.live;
    const before = this.dictation;
    const { state, signals } = dictationStep(before, page.isRecording, page.status, live ? '' : page.lastTranscription);
    this.dictation = state;
    if (live) {
      const finished = before.waitingForTranscription && before.previousStatus === 'Transcribing...' && page.status === 'Ready';
      if (finished) {
        this.dictation = { ...this.dictation, currentNote: joinLive(this.baseText, page.lastTranscription || this.liveText) };
        this.live = false;
      } else if (page.status === 'Error') {
        this.live = false;
      }
    }
    this.onChange(this.text);
    return signals;
  }

  // "Finish" during a recording: the note is saved once its transcription has arrived.
  finishWhileRecording(): void {
    this.dictation = { ...this.dictation, pendingSave: true };
  }

  private setText(text: string): void {
    this.text = text;
    this.onChange(text);
  }
}
