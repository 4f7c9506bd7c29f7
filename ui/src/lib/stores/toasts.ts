// Transient messages of a page: each toast leaves by itself after its duration.
import { writable } from 'svelte/store';

export type ToastType = 'success' | 'error' | 'info';

export interface Toast {
  id: string;
  message: string;
  type: ToastType;
  duration: number;
}

function createToastStore() {
  const { subscribe, update } = writable<Toast[]>([]);

  function remove(id: string): void {
    update((toasts) => toasts.filter((toast) => toast.id !== id));
  }

  function add(message: string, type: ToastType = 'info', duration = 3000): string {
    const toast: Toast = { id: crypto.randomUUID(), message, type, duration };
    update((toasts) => [...toasts, toast]);
    setTimeout(() => remove(toast.id), duration);
    return toast.id;
  }

  return {
    subscribe,
    add,
    success: (message: string, duration = 3000) => add(message, 'success', duration),
    error: (message: string, duration = 3000) => add(message, 'error', duration),
    remove
  };
}

// One store serves the whole page.
export const toasts = createToastStore();
