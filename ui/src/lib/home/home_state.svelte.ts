// What the home view knows and does: the user's name and statistics, the snapshot dialog, the
// achievement toast with its pending ids, and sharing the statistics card.
import { CommandBindings } from '$bindings';
import { unwrap } from '$lib/bridge';
import { achievementToastContent, type AchievementToastContent, type Translate } from './achievements';
import { readSummary, type ShareStats, type StatsSummary } from './user_stats';
import { shareText, type ShareTarget } from './sharing';

export const TOAST_DURATION_MS = 12_000;
export const RELOAD_AFTER_DICTATION_MS = 300;

export interface HomeEnvironment {
  locale: () => string | null | undefined;
  translate: Translate;
  hasPendingInput: () => boolean;
  onAchievementsViewed: () => void;
  launchConfetti: () => Promise<void>;
  writeClipboard: (text: string) => Promise<void>;
  openUrl: (url: string) => Promise<void>;
}

export interface UnlockedPayload {
  ids?: string[];
  totalCharacters?: number;
  shareStats?: ShareStats | null;
}

export class HomeState {
  userName = $state('');
  summary = $state<StatsSummary | null>(null);
  initialLoading = $state(true);
  snapshotOpen = $state(false);
  toast = $state<AchievementToastContent | null>(null);
  pendingIds = $state<string[]>([]);
  sharing = $state(false);

  private toastTimer: ReturnType<typeof setTimeout> | null = null;
  private reloadTimer: ReturnType<typeof setTimeout> | null = null;
  private disposed = false;

  constructor(private readonly env: HomeEnvironment) {}

  get hasPending(): boolean {
    return this.env.hasPendingInput() || this.pendingIds.length > 0;
  }

  // Each value is read on its own: a failure keeps what was shown before.
  async load(trigger: string): Promise<void> {
    try {
      const name = unwrap(await CommandBindings.getUserName<{ name?: string }>());
      this.userName = typeof name?.name === 'string' ? name.name : '';
    } catch (error) {
      console.error(`Failed to load the user name (${trigger}):`, error);
    }
    let language: string | null = null;
    try {
      language = unwrap(await CommandBindings.getInputLanguage<string>()) || null;
    } catch (error) {
      console.error(`Failed to load the input language (${trigger}):`, error);
    }
    try {
      const summary = readSummary(unwrap(await CommandBindings.getUserStatsSummary(language)));
      if (summary) this.summary = summary;
    } catch (error) {
      console.error(`Failed to load the statistics (${trigger}):`, error);
    }
  }

  async start(): Promise<void> {
    await this.load('mount');
    this.initialLoading = false;
    try {
      const pending = unwrap(await CommandBindings.getPendingAchievements<string[]>());
      if (Array.isArray(pending) && pending.length > 0 && !this.toast) {
        this.showToast(pending, this.summary?.total_characters ?? 0, this.summary?.share_stats);
      }
    } catch (error) {
      console.error('Failed to load pending achievements:', error);
    }
  }

  scheduleReload(trigger: string): void {
    if (this.reloadTimer) clearTimeout(this.reloadTimer);
    this.reloadTimer = setTimeout(() => {
      this.reloadTimer = null;
      void this.load(trigger);
    }, RELOAD_AFTER_DICTATION_MS);
  }

  async onUnlocked(payload: UnlockedPayload | null | undefined): Promise<void> {
    const ids = Array.isArray(payload?.ids) ? payload.ids : [];
    if (ids.length === 0) return;
    await this.load('achievements-unlocked');
    if (this.disposed) return;
    const total = this.summary?.total_characters ?? payload?.totalCharacters ?? 0;
    this.showToast(ids, total, this.summary?.share_stats ?? payload?.shareStats);
  }

  showToast(ids: string[], totalCharacters: number, shareStats: ShareStats | null | undefined): void {
    this.pendingIds = [...ids];
    this.toast = achievementToastContent(
      ids[0],
      this.summary,
      totalCharacters,
      shareStats,
      this.env.locale(),
      this.env.translate
    );
    this.clearToastTimer();
    this.toastTimer = setTimeout(() => this.hideToast(), TOAST_DURATION_MS);
  }

  hideToast(): void {
    this.clearToastTimer();
    this.toast = null;
  }

  toggleSnapshot(): void {
    if (this.snapshotOpen) this.snapshotOpen = false;
    else void this.openSnapshot();
  }

  // Opening celebrates and acknowledges whatever is pending; the pill's dot goes once the back
  // end has taken the acknowledgement.
  async openSnapshot(): Promise<void> {
    this.sharing = false;
    this.hideToast();
    this.snapshotOpen = true;
    if (!this.hasPending) return;
    void this.env.launchConfetti();
    try {
      const acknowledged = unwrap(await CommandBindings.acknowledgeAchievements<string[]>());
      const done = new Set(Array.isArray(acknowledged) ? acknowledged : []);
      this.pendingIds = this.pendingIds.filter((id) => !done.has(id));
      this.env.onAchievementsViewed();
    } catch (error) {
      console.error('Failed to acknowledge achievements:', error);
    }
  }

  // The toast's "View Details" and the tray's "show-achievements".
  async viewDetails(): Promise<void> {
    await this.openSnapshot();
    await this.load('view-details');
  }

  async share(target: ShareTarget): Promise<void> {
    const summary = this.summary;
    if (this.sharing || !summary) return;
    this.sharing = true;
    try {
      await this.env.writeClipboard(shareText(summary, this.env.locale(), this.env.translate));
      await this.env.openUrl(target.url);
      const answer = unwrap(
        await CommandBindings.recordStatsShare<{ counted?: boolean; share_stats?: ShareStats }>()
      );
      if (answer?.counted && answer.share_stats && this.summary) {
        this.summary = { ...this.summary, share_stats: answer.share_stats };
      }
    } catch (error) {
      console.error('Share failed:', error);
    } finally {
      this.sharing = false;
    }
  }

  dispose(): void {
    this.disposed = true;
    this.clearToastTimer();
    if (this.reloadTimer) clearTimeout(this.reloadTimer);
    this.reloadTimer = null;
  }

  private clearToastTimer(): void {
    if (this.toastTimer) clearTimeout(this.toastTimer);
    this.toastTimer = null;
  }
}
