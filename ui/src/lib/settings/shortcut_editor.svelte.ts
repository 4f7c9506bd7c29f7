// The shortcut table's editing: rows being added, keys chosen or recorded, tasks and styles. The
// configuration store keeps the stored list and talks to the back end.
import { get } from 'svelte/store';
import { translate } from '$lib/i18n';
import { toasts } from '$lib/stores/toasts';
import type { ConfigStore } from '$lib/stores/config_store';
import type { ShortcutMode } from '$lib/stores/shortcuts';
import { EMPTY_OPTION, RECORD_OPTION } from './shortcut_format';
import { keysTaken, newPendingRow, styleChoiceFromValue, tableRows, type PendingRow, type Row } from './shortcut_rows';

type ShortcutOperations = Pick<
  ConfigStore,
  'subscribe' | 'addShortcut' | 'setShortcutKeys' | 'updateShortcut' | 'removeShortcut' | 'setShortcutStyleMode'
>;

export class ShortcutEditor {
  pending = $state<PendingRow[]>([]);
  // The row the capture dialog records for, or null while it is closed.
  captureFor = $state<string | null>(null);

  constructor(private readonly store: ShortcutOperations) {}

  rows(): Row[] {
    return tableRows(get(this.store).shortcuts, this.pending);
  }

  addPendingRow(): void {
    this.pending = [...this.pending, newPendingRow()];
  }

  private duplicate(keys: string, rowId: string): boolean {
    if (!keysTaken(keys, this.rows(), rowId)) return false;
    toasts.error(translate('system.shortcutErrors.duplicate'));
    return true;
  }

  private patchPending(id: string, change: Partial<PendingRow>): void {
    this.pending = this.pending.map((row) => (row.id === id ? { ...row, ...change } : row));
  }

  // Stores a pending row; answers whether it was stored.
  private async storePending(row: PendingRow): Promise<boolean> {
    if (this.duplicate(row.keys, row.id)) return false;
    const error = await this.store.addShortcut(row.keys, row.mode, row.action);
    if (error === null) {
      this.pending = this.pending.filter((p) => p.id !== row.id);
      return true;
    }
    toasts.error(
      error.includes('Shortcut already exists')
        ? translate('system.shortcutErrors.duplicate')
        : translate('system.shortcutErrors.addFailed', { error })
    );
    return false;
  }

  // Keys chosen in a row's menu: answers whether they were taken.
  async chooseKeys(row: Row, keys: string): Promise<boolean> {
    if (keys === RECORD_OPTION) {
      this.captureFor = row.id;
      return false;
    }
    if (keys === EMPTY_OPTION) {
      if (row.pending) this.patchPending(row.id, { keys: '' });
      return true;
    }
    if (this.duplicate(keys, row.id)) return false;
    if (row.pending) {
      const pendingRow = this.pending.find((p) => p.id === row.id);
      return pendingRow ? this.storePending({ ...pendingRow, keys }) : false;
    }
    if (await this.store.setShortcutKeys(row.id, keys)) return true;
    toasts.error(translate('system.shortcutErrors.addFailed', { error: 'Failed to update shortcut' }));
    return false;
  }

  async chooseMode(row: Row, mode: ShortcutMode): Promise<void> {
    if (row.pending) this.patchPending(row.id, { mode });
    else await this.store.updateShortcut(row.id, mode, row.action);
  }

  async chooseTask(row: Row, action: string): Promise<void> {
    if (row.isDefault) return;
    if (!row.pending) {
      await this.store.updateShortcut(row.id, undefined, action);
      return;
    }
    this.patchPending(row.id, { action });
    const pendingRow = this.pending.find((p) => p.id === row.id);
    if (pendingRow?.keys) await this.storePending(pendingRow);
  }

  async chooseStyle(row: Row, value: string): Promise<void> {
    await this.store.setShortcutStyleMode(row.id, styleChoiceFromValue(value));
  }

  async remove(row: Row): Promise<void> {
    if (row.pending) this.pending = this.pending.filter((p) => p.id !== row.id);
    else if (!row.isDefault || !row.keys) await this.store.removeShortcut(row.id);
  }

  // The capture dialog's Done: answers whether the dialog may close.
  async finishCapture(keys: string): Promise<boolean> {
    const row = this.rows().find((r) => r.id === this.captureFor);
    if (!row || !keys) return false;
    if (this.duplicate(keys, row.id)) return false;
    if (row.pending) {
      const pendingRow = this.pending.find((p) => p.id === row.id);
      if (!pendingRow || !(await this.storePending({ ...pendingRow, keys }))) return false;
    } else if (!(await this.store.setShortcutKeys(row.id, keys))) {
      toasts.error(translate('system.shortcutErrors.addFailed', { error: 'Failed to update shortcut' }));
      return false;
    }
    this.captureFor = null;
    return true;
  }

  closeCapture(): void {
    this.captureFor = null;
  }
}
