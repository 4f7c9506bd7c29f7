// The enter and leave of the settings dialogs: mounted at once, the backdrop shown on the next
// frame; on closing the backdrop hides at once, the content goes after 200 ms and the whole after
// a further 200 ms. Reopening meanwhile cancels the leave.
import { untrack } from 'svelte';

const LEAVE_STEP_MS = 200;

export function useEnterLeave(isOpen: () => boolean) {
  const state = $state({ mounted: false, content: false, visible: false });
  $effect(() => {
    const timers: ReturnType<typeof setTimeout>[] = [];
    let frame = 0;
    if (isOpen()) {
      state.mounted = true;
      state.content = true;
      frame = requestAnimationFrame(() => {
        if (isOpen()) state.visible = true;
      });
    } else if (untrack(() => state.mounted)) {
      state.visible = false;
      timers.push(
        setTimeout(() => {
          state.content = false;
          timers.push(setTimeout(() => (state.mounted = false), LEAVE_STEP_MS));
        }, LEAVE_STEP_MS)
      );
    }
    return () => {
      cancelAnimationFrame(frame);
      timers.forEach(clearTimeout);
    };
  });
  return state;
}
