// What the history list does with its records: the local copy that its own actions update, the
// polish toggle, re-transcription, re-polishing with the apply-style question, audio and export.
import { CommandBindings } from '$bindings';
import { unwrap } from '$lib/bridge';
import { toasts } from '$lib/stores/toasts';
import { polishTargetText, polishState, audioFileName, exportFileName, type HistoryRecord } from './history_record';
import { replaceOrPrepend } from './record_edit';
import { applyStyleToApp, claimTodaysQuestion, styleAppliesToApp, type StyleInfo } from './style_apply';
import { loadTypeApps, type StylesCache } from './styles_cache.svelte';
import { chooseSavePath, revealItem } from './shell_actions';

export type Translate = (key: string, values?: Record<string, unknown>) => string;

export interface StyleQuestion {
  style: StyleInfo;
  app: string;
  applying: boolean;
}

export interface HistoryActionsEnvironment {
  translate: Translate;
  onCopy: (text: string) => unknown;
  styles: StylesCache;
  storage: () => Storage;
  now?: () => Date;
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

// A new set (so the view sees the change) with or without the id.
function withMember(set: ReadonlySet<string>, id: string, member: boolean): Set<string> {
  const next = new Set(set);
  if (member) next.add(id);
  else next.delete(id);
  return next;
}

export class HistoryActions {
  records = $state<HistoryRecord[]>([]);
  retranscribing = $state<Set<string>>(new Set());
  repolishing = $state<Set<string>>(new Set());
  question = $state<StyleQuestion | null>(null);

  constructor(private readonly env: HistoryActionsEnvironment) {}

  private now(): Date {
    return this.env.now?.() ?? new Date();
  }

  replace(updated: HistoryRecord): void {
    this.records = replaceOrPrepend(this.records, updated);
  }

  // Copies the text the record switches to first, so the user can paste it at once.
  async togglePolish(record: HistoryRecord): Promise<void> {
    const state = polishState(record);
    if (state === 'disabled') return;
    await this.env.onCopy(polishTargetText(record, state));
    try {
      const updated = unwrap(
        await CommandBindings.setHistoryPolishState<HistoryRecord>(record.id, state === 'redo')
      );
      if (updated) this.replace(updated);
    } catch (error) {
      console.error('Failed to switch AI polish:', error);
      toasts.error(this.env.translate('history.errors.polishSwitchFailed'));
    }
  }

  async retranscribe(record: HistoryRecord): Promise<void> {
    if (!record.audio_path || this.retranscribing.has(record.id)) return;
    this.retranscribing = withMember(this.retranscribing, record.id, true);
    try {
      unwrap(await CommandBindings.retranscribeHistoryRecord(record.id));
    } catch (error) {
      console.error('Retranscription failed:', error);
      toasts.error(this.env.translate('history.actions.retranscribeFailed', { error: errorText(error) }));
    } finally {
      this.retranscribing = withMember(this.retranscribing, record.id, false);
    }
  }

  async repolish(record: HistoryRecord, style: StyleInfo, styleName: string): Promise<void> {
    if (!record.original_text || this.repolishing.has(record.id)) return;
    this.repolishing = withMember(this.repolishing, record.id, true);
    void this.askToApply(record, style);
    toasts.add(this.env.translate('history.actions.repolishing', { style: styleName }), 'info');
    try {
      unwrap(await CommandBindings.repolishHistoryRecord(record.id, style.id));
      toasts.success(this.env.translate('history.actions.repolishSuccess'));
    } catch (error) {
      console.error('Re-polish failed:', error);
      toasts.error(this.env.translate('history.actions.repolishFailed', { error: errorText(error) }));
    } finally {
      this.repolishing = withMember(this.repolishing, record.id, false);
    }
  }

  async askToApply(record: HistoryRecord, style: StyleInfo): Promise<void> {
    const app = (record.app_name ?? '').trim();
    if (!app) return;
    let typeApps = {};
    try {
      typeApps = await loadTypeApps();
    } catch (error) {
      console.error('Failed to load type apps:', error);
    }
    if (styleAppliesToApp(style, app, this.env.styles.types, typeApps)) return;
    if (!claimTodaysQuestion(this.env.storage(), app, this.now())) return;
    this.question = { style, app, applying: false };
  }

  dismissQuestion(): void {
    if (this.question && !this.question.applying) this.question = null;
  }

  async confirmQuestion(styleName: string): Promise<void> {
    const question = this.question;
    if (!question || question.applying) return;
    this.question = { ...question, applying: true };
    try {
      const typeApps = await loadTypeApps();
      await applyStyleToApp(question.style, question.app, this.env.styles.types, typeApps);
      toasts.success(this.env.translate('history.actions.applyStyleSuccess', { style: styleName, app: question.app }));
      await this.env.styles.loadAll();
    } catch (error) {
      console.error('Failed to apply style:', error);
      toasts.error(this.env.translate('history.actions.applyStyleFailed', { app: question.app, error: errorText(error) }));
    } finally {
      this.question = null;
    }
  }

  async downloadAudio(record: HistoryRecord): Promise<void> {
    try {
      const path = await chooseSavePath(audioFileName(record), [{ name: this.env.translate('history.actions.audioFilter'), extensions: ['wav'] }]);
      if (!path) return;
      unwrap(await CommandBindings.exportHistoryAudio(record.id, path));
    } catch (error) {
      console.error('Failed to export audio:', error);
    }
  }

  async exportHistory(format: 'txt' | 'md'): Promise<void> {
    const filter = { name: this.env.translate(`history.export.${format}Filter`), extensions: [format] };
    try {
      const path = await chooseSavePath(exportFileName(this.now(), format), [filter]);
      if (!path) return;
      const count = unwrap(await CommandBindings.exportHistoryToFile<number>(path, format));
      toasts.add(this.env.translate('history.exportSuccess', { count, path }), 'info');
      await revealItem(path).catch((error: unknown) => console.error('Failed to reveal the export:', error));
    } catch (error) {
      console.error('Failed to export history:', error);
      toasts.error(this.env.translate('history.errors.exportFailed', { error: errorText(error) }));
    }
  }
}
