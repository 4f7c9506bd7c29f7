// How the note box follows a dictation driven by the main page: the page's recording flag and
// status move the box through waiting for the transcription, and realtime models fill it while
// the user speaks.

export interface DictationState {
  currentNote: string;
  pendingSave: boolean;
  waitingForTranscription: boolean;
  previousStatus: string;
  wasRecording: boolean;
}

export interface DictationSignals {
  shouldFocusTextarea: boolean;
  shouldSaveNote: boolean;
  transcriptionAppended: boolean;
}

export function initialDictation(): DictationState {
  return { currentNote: '', pendingSave: false, waitingForTranscription: false, previousStatus: 'Ready', wasRecording: false };
}

// One step after a change of the page's recording flag or status.
export function dictationStep(
  previous: DictationState,
  isRecording: boolean,
  status: string,
  lastTranscription: string
): { state: DictationState; signals: DictationSignals } {
  const state = { ...previous };
  const signals: DictationSignals = { shouldFocusTextarea: false, shouldSaveNote: false, transcriptionAppended: false };
  if (!previous.wasRecording && isRecording) {
    state.waitingForTranscription = true;
    signals.shouldFocusTextarea = true;
  }
  if (state.waitingForTranscription) {
    if (previous.previousStatus === 'Transcribing...' && status === 'Ready') {
      if (lastTranscription) {
        state.currentNote = state.currentNote ? `${state.currentNote} ${lastTranscription}` : lastTranscription;
        signals.transcriptionAppended = true;
      }
      if (state.pendingSave) {
        state.pendingSave = false;
        signals.shouldSaveNote = true;
      }
      state.waitingForTranscription = false;
    } else if (status === 'Error') {
      state.waitingForTranscription = false;
      state.pendingSave = false;
    }
  }
  state.previousStatus = status;
  state.wasRecording = isRecording;
  return { state, signals };
}

// The text before the dictation and the live text, with one space between unless either side
// brings white space of its own.
export function joinLive(baseText: string, liveText: string): string {
  if (!baseText || !liveText) return baseText + liveText;
  return /\s$/.test(baseText) || /^\s/.test(liveText) ? baseText + liveText : `${baseText} ${liveText}`;
}

const CJK = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}]/u;

// The counter under the box: characters for text with CJK writing, else words.
export function noteLength(text: string): { count: number; unit: 'chars' | 'words' } {
  if (CJK.test(text)) return { count: text.length, unit: 'chars' };
  return { count: text.split(/\s+/).filter(Boolean).length, unit: 'words' };
}
