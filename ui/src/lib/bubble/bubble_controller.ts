// The bubble page's state machine: it turns the back end's session events into one visible
// state (status, live transcript, polish decision, pending output, new-word toast, microphone
// notices) and asks the back end for show, hide and click-through. The view only renders it.
import { get, writable } from 'svelte/store';
import { CommandBindings } from '$bindings';
import { emit, invoke, PageListeners, type BackendEvent } from '$lib/bridge';
import { translate } from '$lib/i18n';
import { WaveformTiming } from './debug_values';
import {
  STATUS_INFO,
  WAVEFORM_POINTS,
  isGuideError,
  isTransientError,
  normalisePhase,
  pushWaveform,
  sessionIdOf,
  transcriptLines,
  waveformPoint,
  withoutLearnedTerms,
  type BubbleStatus
} from './phases';

export const VOLCANO_SETUP_GUIDE = 'https://www.volcengine.com/docs/6561/1354869';

interface Session {
  id: string;
  phase: string;
  text: string;
  lines: string[];
  isFinal: boolean;
  timestamp: number;
  error: string | null;
}

export interface PolishDecision {
  rejectedText: string;
  similarityScore: number;
  similarityThreshold: number;
  sessionId: string | null;
}

export interface PendingOutput {
  text: string;
  reason: string;
  // The dictation the text or the error belongs to.
  sessionId: string | null;
  action: { command: string; labelKey: string } | null;
  copied: boolean;
  copying: boolean;
  overflowing: boolean;
}

export interface BubbleState {
  visible: boolean;
  status: BubbleStatus;
  recording: boolean;
  processing: boolean;
  fading: boolean;
  text: string;
  lines: string[];
  error: string | null;
  errorClickable: boolean;
  isFinal: boolean;
  hint: boolean;
  polish: PolishDecision | null;
  polishRemaining: number;
  pending: PendingOutput | null;
  toast: { message: string; idle: boolean; undoing: boolean } | null;
  notice: { kind: 'mic-active-hint' | 'device-changed'; device: string } | null;
  hoverOpacity: number | null;
  audioSeen: boolean;
  pasteKeys: string | null;
}

const initial = (): BubbleState => ({
  visible: false,
  status: 'preparing',
  recording: false,
  processing: false,
  fading: false,
  text: '',
  lines: [],
  error: null,
  errorClickable: false,
  isFinal: false,
  hint: false,
  polish: null,
  polishRemaining: 1,
  pending: null,
  toast: null,
  notice: null,
  hoverOpacity: null,
  audioSeen: false,
  pasteKeys: null
});

type Payload = Record<string, unknown> | null | undefined;
type Timer = ReturnType<typeof setTimeout>;

const COUNTDOWN_MS = 3000;
const WATCHDOG_MS = 3000;

const flatWaveform = (): number[] => new Array(WAVEFORM_POINTS).fill(0);

export class BubbleController {
  readonly state = writable<BubbleState>(initial());
  // The waveform history apart from the state: a level changes it 20 times a second, and only the
  // strip that draws it follows it.
  readonly waveform = writable<number[]>(flatWaveform());
  private sessions = new Map<string, Session>();
  private cancelled = new Set<string>();
  private currentId: string | null = null;
  private lastActivity = Date.now();
  private hideTimer: Timer | null = null;
  private fadeTimer: Timer | null = null;
  private fadingId: string | null = null;
  private hintTimer: Timer | null = null;
  private noticeTimer: Timer | null = null;
  private pendingCloseTimer: Timer | null = null;
  private watchdog: ReturnType<typeof setInterval> | null = null;
  private unwatchVisibility: (() => void) | null = null;
  private polishCountdown = new Countdown(COUNTDOWN_MS, () => void this.resolvePolish(false), (left) =>
    this.patch({ polishRemaining: left })
  );
  private toastCountdown = new Countdown(COUNTDOWN_MS, () => this.hideToast(), () => {});
  private toastTerms: string[] = [];
  private polishHeld = false;
  private resolving = false;
  private hoveredByPointer = false;
  private hoveredByBackend = false;
  private expectedDevice: string | null = null;
  private firstRecording = true;
  private micHintShown = false;
  private waveformTiming: WaveformTiming | null = null;
  readonly listeners = new PageListeners();

  private get s(): BubbleState {
    return get(this.state);
  }

  private patch(change: Partial<BubbleState>): void {
    this.state.update((s) => ({ ...s, ...change }));
  }

  // Every log line goes to the application log.
  log(message: string): void {
    CommandBindings.bubbleLog(message).catch(() => console.log(message));
  }

  async start(): Promise<void> {
    this.log('[INIT] Bubble page mounted (mode=production, dev=false)');
    // A round has nothing to check while the bubble is hidden: the watchdog runs only while it
    // shows, so that an idle bubble page does not wake its web process every few seconds.
    this.unwatchVisibility = this.state.subscribe((s) => this.runWatchdog(s.visible));
    const on = (event: string, handler: (payload: Payload) => void) =>
      this.listeners.add<Payload>(event, (message: BackendEvent<Payload>) => handler(message.payload));
    await on('recording-started', (p) => this.onRecordingStarted(p));
    await on('recording-stopped', (p) => void this.onRecordingStopped(p));
    await on('transcription-update', (p) => this.onTranscriptionUpdate(p));
    await on('bubble-phase', (p) => this.onBubblePhase(p));
    await on('clickable-bubble', (p) => this.onClickableBubble(p));
    await on('bubble-polishing-thinking', (p) => this.onPolishingThinking(p));
    await on('bubble-polish-rejected', (p) => this.onPolishRejected(p));
    await on('enter-key-pressed', () => {
      if (this.polishHeld) void this.resolvePolish(true);
    });
    await on('bubble-clear-transcription', (p) => this.cancelSession(sessionIdOf(p?.session_id)));
    await on('vocabulary-added', (p) => void this.onVocabularyAdded(p));
    await on('audio-level', (p) => this.onAudioLevel(p));
    await on('bubble-window-visibility', (p) => this.onWindowVisibility(p));
    await on('bubble-hover-state', (p) => this.onHoverState(p));
    await this.hydrate();
  }

  stop(): void {
    this.listeners.releaseAll();
    this.unwatchVisibility?.();
    this.unwatchVisibility = null;
    this.runWatchdog(false);
    for (const timer of [this.hideTimer, this.fadeTimer, this.hintTimer, this.noticeTimer, this.pendingCloseTimer]) {
      if (timer) clearTimeout(timer);
    }
    this.polishCountdown.stop();
    this.toastCountdown.stop();
  }

  // Waveform diagnostics: the delay to a recording's first level and the level events a second.
  enableWaveformTiming(): void {
    this.waveformTiming = new WaveformTiming((message) => this.log(message));
  }

  setPasteKeys(keys: string | null): void {
    this.patch({ pasteKeys: keys });
  }

  // The view measures the panel's text; a text that fills it leaves no room for the paste hint.
  setPendingOverflow(overflowing: boolean): void {
    const pending = this.s.pending;
    if (pending && pending.overflowing !== overflowing) this.patch({ pending: { ...pending, overflowing } });
  }

  private async hydrate(): Promise<void> {
    try {
      const answer = await CommandBindings.getBubbleBootstrapState<Payload>();
      if (answer.status === 'error') throw answer.error;
      const boot = answer.data ?? {};
      this.currentId = sessionIdOf(boot.active_session_id);
      const text = typeof boot.transcription_text === 'string' ? boot.transcription_text : '';
      const status = normalisePhase(boot.phase);
      if (boot.is_recording === true) {
        this.patch({
          visible: true,
          status: 'recording',
          recording: true,
          processing: false,
          text,
          lines: transcriptLines(undefined, text),
          isFinal: boot.is_transcription_final === true
        });
      } else if (['transcribing', 'cancelling', 'polishing', 'polish-rejected'].includes(status)) {
        this.patch({ ...this.clearedContent(), visible: true, status, processing: STATUS_INFO[status].processing });
      } else if (status === 'recording') {
        this.log('[HYDRATE] Phase=recording but is_recording=false, setting isRecording=true to fix race condition');
        this.patch({ ...this.clearedContent(), visible: true, status: 'recording', recording: true });
      } else {
        this.hideNow({ force: true });
      }
    } catch (error) {
      this.log(`[HYDRATE] bootstrap state failed: ${String(error)}`);
    }
  }

  private clearedContent(): Partial<BubbleState> {
    return { text: '', lines: [], error: null, errorClickable: false, isFinal: false };
  }

  // Which session is shown.
  private shownSession(): Session | null {
    const all = [...this.sessions.values()];
    const newest = (match: (phase: string) => boolean) =>
      all.filter((s) => match(s.phase.toLowerCase())).sort((a, b) => b.timestamp - a.timestamp)[0];
    return (
      all.find((s) => s.phase.toLowerCase().startsWith('record')) ??
      newest((p) => p.includes('pending')) ??
      newest((p) => p.startsWith('transcrib')) ??
      newest((p) => p.startsWith('translat')) ??
      newest((p) => p.includes('polish')) ??
      newest((p) => p.includes('typing')) ??
      newest(() => true) ??
      null
    );
  }

  private render(): void {
    this.lastActivity = Date.now();
    let session = this.shownSession();
    if (!session && this.s.recording && this.currentId) {
      this.addSession(this.currentId, 'recording');
      session = this.shownSession();
    }
    if (!session) {
      if (!this.s.toast) this.hideNow({});
      return;
    }
    if (this.hideTimer) clearTimeout(this.hideTimer);
    this.hideTimer = null;
    if (this.fadingId && this.fadingId !== session.id) this.dropFade();
    const status = normalisePhase(session.phase);
    if (status === 'polishing') {
      if (this.s.status !== 'polishing') this.startHintTimer();
      this.show(status, session.text ? session : null);
      return;
    }
    this.clearPolish();
    if (status === 'preparing') {
      this.sessions.delete(session.id);
      this.hideNow({});
      return;
    }
    if (status === 'typing') {
      this.patch({ ...this.contentOf(session), status: 'typing', visible: true, fading: true });
      const id = session.id;
      this.fadingId = id;
      this.fadeTimer = setTimeout(() => {
        this.fadingId = null;
        this.fadeTimer = null;
        this.sessions.delete(id);
        this.patch({ fading: false });
        this.hideNow({ force: true });
      }, 500);
      return;
    }
    this.show(status, session);
  }

  private contentOf(session: Session): Partial<BubbleState> {
    const error = session.error;
    return {
      text: session.text,
      lines: session.lines,
      error,
      errorClickable: !!error && isGuideError(error),
      isFinal: session.isFinal
    };
  }

  private show(status: BubbleStatus, session: Session | null): void {
    const content = session ? this.contentOf(session) : {};
    const processing = STATUS_INFO[status].processing;
    const recording = status === 'recording';
    if (this.s.processing && processing && !recording) {
      this.patch({ ...content, status, recording: false });
      return;
    }
    this.patch({ ...content, status, recording, visible: true, processing });
  }

  private startHintTimer(): void {
    if (this.hintTimer) clearTimeout(this.hintTimer);
    this.hintTimer = setTimeout(() => {
      this.hintTimer = null;
      const s = this.s;
      if (s.visible && s.status === 'polishing' && s.lines.length > 0) this.patch({ hint: true });
    }, 1000);
  }

  private clearPolish(): void {
    const wasActive = this.polishHeld;
    if (this.hintTimer) clearTimeout(this.hintTimer);
    this.hintTimer = null;
    this.polishCountdown.stop();
    this.polishHeld = false;
    this.resolving = false;
    if (this.s.polish || this.s.hint) this.patch({ polish: null, hint: false, polishRemaining: 1 });
    if (wasActive) void CommandBindings.disableEnterKeyGrab().catch((e: unknown) => this.log(`disable_enter_key_grab failed: ${String(e)}`));
  }

  private dropFade(): void {
    if (this.fadeTimer) clearTimeout(this.fadeTimer);
    this.fadeTimer = null;
    this.fadingId = null;
    this.patch({ fading: false });
  }

  // Hides the content after `delay`, unless something still needs it.
  hide(options: { delay?: number; force?: boolean; allowDuringPolishRejected?: boolean } = {}): void {
    const { delay = 160, force = false, allowDuringPolishRejected = false } = options;
    if (this.polishHeld && !allowDuringPolishRejected) {
      this.log('[HIDE] refused: polish decision held');
      return;
    }
    const s = this.s;
    if (!force && (s.recording || this.sessions.size > 0 || s.processing || s.fading || ['transcribing', 'polishing', 'typing'].includes(s.status))) {
      return;
    }
    if (this.hideTimer) clearTimeout(this.hideTimer);
    this.hideTimer = setTimeout(() => {
      this.hideTimer = null;
      this.doHide();
    }, delay);
  }

  private hideNow(options: { force?: boolean; allowDuringPolishRejected?: boolean }): void {
    if (this.polishHeld && !options.allowDuringPolishRejected) return;
    if (this.hideTimer) clearTimeout(this.hideTimer);
    this.hideTimer = null;
    this.doHide();
  }

  private doHide(): void {
    this.clearPolish();
    if (this.noticeTimer) clearTimeout(this.noticeTimer);
    this.noticeTimer = setTimeout(() => this.patch({ notice: null }), 5000);
    this.patch({
      visible: false,
      status: 'preparing',
      processing: false,
      recording: false,
      ...this.clearedContent(),
      pending: null
    });
    this.waveform.set(flatWaveform());
  }

  private addSession(id: string, phase: string): Session {
    const session: Session = { id, phase, text: '', lines: [], isFinal: false, timestamp: Date.now(), error: null };
    this.sessions.set(id, session);
    return session;
  }

  private onRecordingStarted(p: Payload): void {
    const id = sessionIdOf(p?.session_id);
    const device = typeof p?.device_name === 'string' ? p.device_name : null;
    if (!id) {
      for (const known of this.sessions.keys()) this.cancelled.add(known);
      this.sessions.clear();
      this.patch({ ...this.clearedContent(), recording: true, status: 'recording', visible: true, processing: false });
      return;
    }
    for (const known of this.sessions.keys()) if (known !== id) this.cancelled.add(known);
    this.sessions.clear();
    this.clearPolish();
    this.cancelled.delete(id);
    this.currentId = id;
    this.addSession(id, 'recording');
    this.patch({ ...this.clearedContent(), pending: null, recording: true, audioSeen: false });
    this.waveformTiming?.recordingStarted(Date.now());
    void this.checkMicrophone(device, 'start');
    this.render();
  }

  private phaseChange(id: string, status: BubbleStatus, phase: string, fromStop: boolean): void {
    if (status === 'cancelling') {
      this.cancelSession(id);
      return;
    }
    if (status === 'preparing') {
      const pending = this.s.pending;
      if (!fromStop && pending && (pending.copying || pending.copied)) return;
      this.sessions.delete(id);
      if (this.sessions.size === 0) {
        this.patch({ recording: false });
        this.hide({ delay: 220, force: true });
      } else this.render();
      return;
    }
    const known = this.sessions.get(id);
    if (known) {
      known.phase = phase;
      known.timestamp = Date.now();
    } else if (status === 'recording' || status === 'transcribing') {
      this.addSession(id, phase);
    }
  }

  private async onRecordingStopped(p: Payload): Promise<void> {
    const id = sessionIdOf(p?.session_id);
    if (!id) {
      this.sessions.clear();
      this.patch({ recording: false });
      this.hideNow({});
      return;
    }
    const phase = typeof p?.phase === 'string' && p.phase ? p.phase : 'Transcribing';
    const status = normalisePhase(phase);
    if (status !== 'recording') this.patch({ recording: false });
    this.phaseChange(id, status, phase, true);
    const device = typeof p?.device_name === 'string' ? p.device_name : null;
    if (device && this.s.visible) void this.checkMicrophone(device, 'stop');
    if (status !== 'preparing' && status !== 'cancelling') this.render();
  }

  private onBubblePhase(p: Payload): void {
    const id = sessionIdOf(p?.session_id);
    if (!id) {
      this.log('[PHASE] ignored: no session id');
      return;
    }
    const phase = typeof p?.phase === 'string' && p.phase ? p.phase : 'Preparing';
    const status = normalisePhase(phase);
    if (status === 'recording') this.patch({ recording: true });
    else if (STATUS_INFO[status].processing) this.patch({ recording: false });
    this.phaseChange(id, status, phase, false);
    if (status !== 'preparing' && status !== 'cancelling') this.render();
  }

  private cancelSession(id: string | null): void {
    if (id) {
      this.cancelled.add(id);
      this.sessions.delete(id);
      if (this.fadingId === id) this.dropFade();
    } else if (!this.s.recording) {
      this.sessions.clear();
    }
    if (!id || id === this.currentId || this.currentId === null) {
      this.currentId = null;
      this.patch({ ...this.clearedContent(), recording: false, pending: null });
      this.waveform.set(flatWaveform());
    }
    this.render();
  }

  private onTranscriptionUpdate(p: Payload): void {
    const id = sessionIdOf(p?.session_id);
    if (!id) return;
    if (this.cancelled.has(id)) {
      this.sessions.delete(id);
      this.render();
      return;
    }
    const display = p?.display_in_bubble !== false;
    const error = typeof p?.error === 'string' && p.error ? p.error : null;
    const transient = !!error && isTransientError(error);
    let session = this.sessions.get(id);
    if (!session) {
      if (!this.s.recording) return;
      session = this.addSession(id, 'recording');
    }
    if (display && !transient) {
      const text = typeof p?.text === 'string' ? p.text : '';
      session.text = text;
      session.lines = transcriptLines(p?.lines, text);
      session.error = error;
      session.isFinal = p?.is_final === true;
    } else if (display) {
      session.error = null;
    } else {
      this.sessions.delete(id);
    }
    session.timestamp = Date.now();
    if (p?.is_final === true) {
      session.isFinal = true;
      this.patch({ processing: false });
      this.waveform.set(flatWaveform());
    }
    this.render();
  }

  private onPolishingThinking(p: Payload): void {
    const id = sessionIdOf(p?.session_id) ?? this.currentId;
    if (!id) return;
    const session = this.sessions.get(id) ?? this.addSession(id, 'polishing');
    session.phase = 'polishing';
    session.timestamp = Date.now();
    this.render();
  }

  private onClickableBubble(p: Payload): void {
    if (this.pendingCloseTimer) clearTimeout(this.pendingCloseTimer);
    this.pendingCloseTimer = null;
    const text = typeof p?.text === 'string' ? p.text : '';
    const reason = typeof p?.reason === 'string' ? p.reason : '';
    const raw = p?.action as { command?: unknown; labelKey?: unknown } | null | undefined;
    const action =
      raw && typeof raw.command === 'string' ? { command: raw.command, labelKey: String(raw.labelKey ?? '') } : null;
    this.dropFade();
    if (this.hideTimer) clearTimeout(this.hideTimer);
    this.hideTimer = null;
    this.clearPolish();
    this.patch({
      pending: { text, reason, sessionId: sessionIdOf(p?.sessionId), action, copied: false, copying: false, overflowing: false },
      error: null,
      processing: false,
      recording: false
    });
    this.waveform.set(flatWaveform());
    const id = sessionIdOf(p?.sessionId) ?? this.currentId;
    if (id) {
      this.sessions.clear();
      this.cancelled.clear();
      const session = this.addSession(id, 'pending-output');
      session.text = text;
      session.lines = transcriptLines(undefined, text);
      session.isFinal = true;
      this.render();
    } else {
      this.patch({ status: 'pending-output', visible: true });
    }
  }

  async copyPendingOutput(): Promise<void> {
    const pending = this.s.pending;
    if (!pending || pending.copying) return;
    this.patch({ pending: { ...pending, copying: true } });
    let copied = false;
    try {
      const first = await CommandBindings.copyPendingOutput<boolean>();
      copied = first.status === 'ok' && first.data === true;
      if (!copied) {
        const fallback = await CommandBindings.copyTextToClipboard(pending.text);
        if (fallback.status === 'ok') {
          await CommandBindings.dismissPendingOutput();
          copied = true;
        }
      }
    } catch (error) {
      this.log(`[PENDING] copy failed: ${String(error)}`);
    }
    const current = this.s.pending;
    if (!current) return;
    this.patch({ pending: { ...current, copying: false, copied } });
    if (copied) this.closePending(500);
  }

  private closePending(afterMs: number): void {
    if (this.pendingCloseTimer) clearTimeout(this.pendingCloseTimer);
    this.pendingCloseTimer = setTimeout(() => {
      this.pendingCloseTimer = null;
      invoke('hide_floating_bubble').catch((error: unknown) => this.log(`hide_floating_bubble failed: ${String(error)}`));
      for (const [id, session] of this.sessions) if (session.phase.includes('pending')) this.sessions.delete(id);
      this.patch({ pending: null });
      this.render();
    }, afterMs);
  }

  async dismissPendingOutput(): Promise<void> {
    try {
      await CommandBindings.dismissPendingOutput();
    } catch (error) {
      this.log(`[PENDING] dismiss failed: ${String(error)}`);
    }
    this.closePending(0);
  }

  async runPendingAction(): Promise<void> {
    const action = this.s.pending?.action;
    if (!action) return;
    try {
      await CommandBindings.navigateToSettings(action.command);
    } catch (error) {
      this.log(`[PENDING] action failed: ${String(error)}`);
    }
    this.closePending(0);
  }

  private onPolishRejected(p: Payload): void {
    const score = Number(p?.similarity_score ?? 0);
    const threshold = Number(p?.similarity_threshold ?? 0);
    this.log(`[POLISH-REJECTED] score=${(score * 100).toFixed(1)}% threshold=${(threshold * 100).toFixed(1)}%`);
    if (this.hintTimer) clearTimeout(this.hintTimer);
    this.hintTimer = null;
    this.dropFade();
    if (this.hideTimer) clearTimeout(this.hideTimer);
    this.hideTimer = null;
    const decision: PolishDecision = {
      rejectedText: typeof p?.rejected_text === 'string' ? p.rejected_text : '',
      similarityScore: score,
      similarityThreshold: threshold,
      sessionId: sessionIdOf(p?.session_id)
    };
    this.polishHeld = true;
    this.resolving = false;
    this.patch({ polish: decision, hint: false, status: 'polish-rejected', visible: true, processing: false, polishRemaining: 1 });
    this.startPolishCountdown();
  }

  private startPolishCountdown(): void {
    this.polishCountdown.start(this.hovered());
    CommandBindings.enableEnterKeyGrab().catch((error: unknown) => this.log(`enable_enter_key_grab failed: ${String(error)}`));
  }

  // Accept or reject the held polish decision, once.
  async resolvePolish(accept: boolean): Promise<void> {
    const decision = this.s.polish;
    if (!decision || this.resolving) return;
    this.resolving = true;
    this.polishCountdown.stop();
    CommandBindings.disableEnterKeyGrab().catch(() => {});
    const sessionId = decision.sessionId ?? this.currentId;
    let done = false;
    try {
      const answer = accept
        ? await CommandBindings.acceptPolishRejection<boolean>(sessionId)
        : await CommandBindings.rejectPolishRejection<boolean>(sessionId);
      done = answer.status === 'ok' && answer.data === true;
    } catch (error) {
      this.log(`[POLISH-REJECTED] ${accept ? 'accept' : 'reject'} failed: ${String(error)}`);
    }
    if (!done) {
      this.log('[POLISH-REJECTED] No pending polish decision found');
      this.resolving = false;
      this.patch({ polishRemaining: 1 });
      this.startPolishCountdown();
      return;
    }
    this.polishHeld = false;
    this.resolving = false;
    this.patch({ polish: null, polishRemaining: 1 });
    this.render();
  }

  private async onVocabularyAdded(p: Payload): Promise<void> {
    const terms = Array.isArray(p?.terms) ? p.terms.filter((t): t is string => typeof t === 'string') : [];
    this.log(`[VOCAB] added ${terms.length} term(s): ${terms.slice(0, 5).join(', ')}`);
    invoke('show_floating_bubble').catch((error: unknown) => this.log(`show_floating_bubble failed: ${String(error)}`));
    if (terms.length === 0) {
      this.log('[VOCAB] empty list, no toast');
      return;
    }
    const message =
      terms.length === 1
        ? translate('bubble.vocabAdded', { word: terms[0] })
        : translate('bubble.vocabAddedMultiple', { word: terms[0], count: terms.length - 1 });
    const s = this.s;
    const idle = !s.visible && this.sessions.size === 0 && !s.recording && !s.processing;
    this.toastTerms = terms;
    this.patch({ toast: { message, idle, undoing: false }, ...(idle ? { visible: true } : {}) });
    if (idle) await invoke('set_bubble_click_through', { enabled: false }).catch((e: unknown) => this.log(`click-through failed: ${String(e)}`));
    this.toastCountdown.start(this.hovered());
  }

  private hideToast(): void {
    const toast = this.s.toast;
    this.toastCountdown.stop();
    if (!toast) return;
    this.patch({ toast: null });
    const s = this.s;
    if (toast.idle && this.sessions.size === 0 && !s.recording && !s.processing && !s.pending) {
      invoke('set_bubble_click_through', { enabled: true }).catch((e: unknown) => this.log(`click-through failed: ${String(e)}`));
      this.hideNow({ force: true });
    }
  }

  // Removes the words just learned from the vocabulary.
  async undoVocabulary(): Promise<void> {
    const toast = this.s.toast;
    if (!toast || toast.undoing) return;
    this.patch({ toast: { ...toast, undoing: true } });
    try {
      const answer = await CommandBindings.getVocabulary<string>();
      if (answer.status === 'error') throw answer.error;
      const remaining = withoutLearnedTerms(answer.data ?? '', this.toastTerms);
      if (remaining !== null) {
        const saved = await CommandBindings.saveVocabulary(remaining);
        if (saved.status === 'error') throw saved.error;
        await emit('vocabulary-updated', remaining);
        this.log(`[VOCAB] undo removed ${this.toastTerms.length} term(s)`);
      }
      this.hideToast();
    } catch (error) {
      this.log(`[VOCAB] undo failed: ${String(error)}`);
      const current = this.s.toast;
      if (current) this.patch({ toast: { ...current, undoing: false } });
    }
  }

  private async checkMicrophone(device: string | null, moment: 'start' | 'stop'): Promise<void> {
    try {
      if (moment === 'start' && this.firstRecording) {
        this.firstRecording = false;
        const last = await CommandBindings.getLastInputDevice<string | null>();
        if (last && device && last !== device) {
          this.patch({ notice: { kind: 'device-changed', device } });
        } else if (!last && !this.micHintShown) {
          const retain = await CommandBindings.getBooleanSetting<boolean>('retain_microphone_permission');
          if (retain.status === 'ok' && retain.data === true) {
            this.micHintShown = true;
            this.patch({ notice: { kind: 'mic-active-hint', device: device ?? '' } });
            this.notifyMicActive();
          }
        }
      } else if (device && this.expectedDevice && device !== this.expectedDevice) {
        if (moment === 'start' || !this.s.notice) this.patch({ notice: { kind: 'device-changed', device } });
      }
      if (moment === 'stop' && device) await CommandBindings.setLastInputDevice(device);
    } catch (error) {
      this.log(`[MIC] check failed: ${String(error)}`);
    }
    if (device) this.expectedDevice = device;
  }

  private notifyMicActive(): void {
    try {
      if (typeof Notification !== 'undefined' && Notification.permission === 'granted') {
        new Notification(translate('notification.mic_active_title'), { body: translate('notification.mic_active_body') });
      }
    } catch (error) {
      this.log(`[MIC] notification failed: ${String(error)}`);
    }
  }

  private onAudioLevel(p: Payload): void {
    const s = this.s;
    if (!s.recording) return;
    this.waveformTiming?.level(Date.now());
    const point = waveformPoint(Number(p?.level ?? 0), p?.samples);
    if (!s.audioSeen) this.patch({ audioSeen: true });
    this.waveform.update((history) => pushWaveform(history, point));
  }

  private onWindowVisibility(p: Payload): void {
    if (p?.visible === true) {
      // A window shown again while a session is in it (the back end shows it at each phase) keeps
      // that session's status; only a bubble without one is preparing.
      const idle = !this.s.recording && this.sessions.size === 0;
      this.patch({ visible: true, ...(idle ? { status: 'preparing' as const } : {}) });
    } else if (p?.visible === false) {
      this.hideNow({ force: true, allowDuringPolishRejected: true });
    }
  }

  private hovered(): boolean {
    return this.hoveredByPointer || this.hoveredByBackend;
  }

  private followHover(): void {
    const hovered = this.hovered();
    this.polishCountdown.setPaused(hovered);
    this.toastCountdown.setPaused(hovered);
  }

  private onHoverState(p: Payload): void {
    this.hoveredByBackend = p?.hovering === true;
    if (typeof p?.opacity === 'number') this.patch({ hoverOpacity: p.opacity });
    this.followHover();
  }

  setPointerHover(hovered: boolean): void {
    this.hoveredByPointer = hovered;
    this.followHover();
  }

  private forgetAll(): void {
    this.sessions.clear();
    this.cancelled.clear();
  }

  private runWatchdog(run: boolean): void {
    if (run && this.watchdog === null) {
      this.watchdog = setInterval(() => void this.watchdogRound(), WATCHDOG_MS);
    } else if (!run && this.watchdog !== null) {
      clearInterval(this.watchdog);
      this.watchdog = null;
    }
  }

  private async watchdogRound(): Promise<void> {
    const s = this.s;
    if (s.visible && !s.fading && !s.pending && !s.toast && !this.polishHeld) {
      const idle = Date.now() - this.lastActivity;
      const reason = idle > 60000 && s.processing && !s.recording ? 'STUCK_PROCESSING' : idle > 12000 && !s.processing && !s.recording ? 'STALE' : null;
      if (reason) {
        this.log(`[BUBBLE] hide reason=${reason} idle=${idle}ms`);
        this.forgetAll();
        this.hideNow({ force: true });
        return;
      }
    }
    if (!this.s.visible || this.s.fading) return;
    try {
      const counts = (await CommandBindings.getSessionCounts<{ recording_count?: number; processing_count?: number }>()) ?? {};
      const recording = counts.recording_count ?? 0;
      const processing = counts.processing_count ?? 0;
      const now = this.s;
      // A shown error has its own time, after which the back end clears it; the session it belongs
      // to is over before that.
      if (recording === 0 && processing === 0 && !this.polishHeld && !now.pending && !now.toast && !now.error) {
        this.log('[BUBBLE][GROUND_TRUTH_SYNC] back end idle, reason=NO_ACTIVE_SESSIONS');
        this.forgetAll();
        this.hideNow({ force: true });
      } else if (recording > 0 && !now.recording && !now.processing) {
        this.patch({ recording: true, status: 'recording' });
      }
    } catch (error) {
      this.log(`[BUBBLE][GROUND_TRUTH_SYNC] session counts failed: ${String(error)}`);
    }
  }
}

// A countdown that can pause: `done` runs when it ran its full time unpaused; `tick` reports
// the remaining share on animation frames while it runs.
class Countdown {
  private remaining = 0;
  private startedAt = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private frame: number | null = null;
  private running = false;
  private paused = false;

  constructor(
    private readonly total: number,
    private readonly done: () => void,
    private readonly tick: (share: number) => void
  ) {}

  start(paused: boolean): void {
    this.stop();
    this.running = true;
    this.remaining = this.total;
    this.paused = false;
    if (paused) this.paused = true;
    else this.resume();
  }

  stop(): void {
    this.running = false;
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    if (this.frame !== null && typeof cancelAnimationFrame !== 'undefined') cancelAnimationFrame(this.frame);
    this.frame = null;
  }

  setPaused(paused: boolean): void {
    if (!this.running || paused === this.paused) return;
    this.paused = paused;
    if (paused) {
      this.remaining -= Date.now() - this.startedAt;
      if (this.timer) clearTimeout(this.timer);
      this.timer = null;
    } else this.resume();
  }

  private resume(): void {
    this.startedAt = Date.now();
    this.timer = setTimeout(() => {
      this.stop();
      this.done();
    }, Math.max(0, this.remaining));
    this.animate();
  }

  private animate(): void {
    if (typeof requestAnimationFrame === 'undefined') return;
    this.frame = requestAnimationFrame(() => {
      if (!this.running || this.paused) return;
      this.tick(Math.max(0, (this.remaining - (Date.now() - this.startedAt)) / this.total));
      this.animate();
    });
  }
}
