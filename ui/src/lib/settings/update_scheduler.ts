// The silent update checks: 20 s after start (or when the last check is due later, then), and
// every 24 hours after that.
import { LAST_UPDATE_CHECK_KEY, runSilentUpdateCheck } from './update_flow';

const DAY_MS = 86_400_000;
const MIN_DELAY_MS = 20_000;

// The wait before the first check, from the stored time of the last one.
export function firstCheckDelay(lastCheck: string | null, now: number): number {
  const last = lastCheck ? Date.parse(lastCheck) : NaN;
  if (!Number.isFinite(last)) return MIN_DELAY_MS;
  const elapsed = now - last;
  if (elapsed >= DAY_MS) return MIN_DELAY_MS;
  return Math.max(MIN_DELAY_MS, DAY_MS - elapsed);
}

function storedLastCheck(): string | null {
  try {
    return localStorage.getItem(LAST_UPDATE_CHECK_KEY);
  } catch {
    return null;
  }
}

class Scheduler {
  private first: ReturnType<typeof setTimeout> | null = null;
  private periodic: ReturnType<typeof setInterval> | null = null;

  start(): void {
    this.stop();
    this.first = setTimeout(() => {
      this.first = null;
      void runSilentUpdateCheck('delayed');
      this.periodic = setInterval(() => void runSilentUpdateCheck('periodic'), DAY_MS);
    }, firstCheckDelay(storedLastCheck(), Date.now()));
  }

  stop(): void {
    if (this.first !== null) clearTimeout(this.first);
    if (this.periodic !== null) clearInterval(this.periodic);
    this.first = null;
    this.periodic = null;
  }
}

export const UpdateScheduler = new Scheduler();
