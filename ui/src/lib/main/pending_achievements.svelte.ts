// The achievements the home view still has to announce. One check runs at a time, and only the
// newest answer counts.
import { CommandBindings } from '$bindings';
import { unwrap } from '$lib/bridge';

export type AchievementTrigger = 'initial_mount' | 'window_focus' | 'achievements_event' | 'achievements_viewed';

export class PendingAchievements {
  ids = $state<string[]>([]);
  private busy = false;
  private sequence = 0;

  get hasPending(): boolean {
    return this.ids.length > 0;
  }

  check = async (trigger: AchievementTrigger): Promise<void> => {
    if (this.busy) return;
    this.busy = true;
    const mine = ++this.sequence;
    try {
      const answer = unwrap(await CommandBindings.getPendingAchievements<unknown>());
      if (mine !== this.sequence) return;
      if (Array.isArray(answer) && answer.length > 0) this.ids = answer.map(String);
      else this.clear();
    } catch (error) {
      console.debug(`Pending achievements check (${trigger}) failed:`, error);
    } finally {
      this.busy = false;
    }
  };

  viewed = async (): Promise<void> => {
    this.clear();
    await this.check('achievements_viewed');
  };

  private clear(): void {
    this.sequence += 1;
    this.ids = [];
  }
}
