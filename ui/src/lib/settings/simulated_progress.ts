// Download progress for work that reports none: it creeps up to 95 % while the work runs, then
// shows 100 % and closes the dialog half a second after the work ended.
import { closeUpdateDialog, patchUpdateDialog, updateDialogState } from './update_dialog';

const STEP_MS = 500;
const CAP = 95;
const CLOSE_AFTER_MS = 500;

export interface SimulatedProgress {
  // Stops the timer; the dialog stays as it is.
  stop(): void;
  // Stops, shows 100 % and closes the dialog after 500 ms (when it still shows the download).
  finish(): Promise<void>;
}

export function startSimulatedProgress(random: () => number = Math.random): SimulatedProgress {
  let progress = 0;
  let timer: ReturnType<typeof setInterval> | null = setInterval(() => {
    if (progress >= CAP) return;
    progress = Math.min(CAP, progress + 2 + random() * 8);
    patchUpdateDialog({ progress });
  }, STEP_MS);
  const stop = () => {
    if (timer !== null) clearInterval(timer);
    timer = null;
  };
  return {
    stop,
    async finish() {
      stop();
      if (updateDialogState().type !== 'downloading' || !updateDialogState().show) return;
      patchUpdateDialog({ progress: 100 });
      await new Promise((resolve) => setTimeout(resolve, CLOSE_AFTER_MS));
      const now = updateDialogState();
      if (now.show && now.type === 'downloading') closeUpdateDialog(false);
    }
  };
}
