// This process's GTK main loop as the application's main thread, for desktop tests and
// benchmarks that need one (clipboard, accessibility calls).
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <functional>
#include <thread>

#include "runtime/main_thread.hpp"

namespace murmurpad::testing {

// Makes work posted with runtime::run_on_main run on the GTK main loop of the calling thread.
inline void install_gtk_main_thread() {
  runtime::install_main_thread([] {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer) -> gboolean {
          runtime::run_main_queue();
          return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
  });
}

// Runs `body` on a thread of its own while the calling thread turns the GTK main loop.
inline void run_beside_gtk_loop(const std::function<void()>& body) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    body();
    done = true;
    g_main_context_wakeup(nullptr);
  });
  while (!done) g_main_context_iteration(nullptr, TRUE);
  worker.join();
}

}  // namespace murmurpad::testing
