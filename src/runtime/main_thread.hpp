// The main-thread dispatcher. Windows, web views, the tray, the clipboard and GDK queries belong to
// the main thread, which runs the GTK main loop; other threads hand such work over with
// run_on_main, or ask for an answer with query_on_main.
//
// The main loop's owner installs itself once, on the main thread, with a wake function; from then
// on run_on_main called on the main thread runs its function at once, and called on any other
// thread queues it and wakes the main loop, which runs the queue in first-in first-out order.
//
// Before installation there is no main thread yet: every function is queued, none runs, and the
// queue is handed to the main loop, in order, when it installs. Work meant for the main thread so
// never runs on another one; a query made before installation waits for it (or for its bound).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "runtime/result.hpp"

namespace murmurpad::runtime {

using MainTask = std::move_only_function<void()>;

// Called from any thread when the queue becomes non-empty; it must make the main loop call
// run_main_queue() on the main thread soon, and must not run the queue itself.
using MainWake = std::function<void()>;

// Makes the calling thread the main thread. False (and nothing changes) when a main thread is
// already installed.
bool install_main_thread(MainWake wake);

// Runs every queued function in order. Called by the main loop, on the main thread, after a wake.
// Functions queued while it runs wait for the next wake.
void run_main_queue();

// True on the installed main thread.
bool on_main_thread();

// True once a main loop has installed itself. Without one no window can exist (the headless
// back end), so window work has nothing to act on.
bool main_thread_installed();

// Runs `fn` on the main thread: at once when called there, else queued in order.
void run_on_main(MainTask fn);

inline constexpr std::string_view kMainThreadTimeout = "Timed out waiting for the main thread";

// Runs `fn` on the main thread and waits for its value: inline on the main thread, else queued as
// by run_on_main. With a bound, a wait that passes it answers kMainThreadTimeout; the function
// still runs when its turn comes, and its value is dropped.
template <class T>
Result<T> query_on_main(std::move_only_function<T()> fn,
                        std::optional<std::chrono::milliseconds> bound = std::nullopt);

namespace detail {

template <class T>
struct QueryState {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
};

}  // namespace detail

template <class T>
Result<T> query_on_main(std::move_only_function<T()> fn,
                        std::optional<std::chrono::milliseconds> bound) {
  if (on_main_thread()) {
    if constexpr (std::is_void_v<T>) {
      fn();
      return {};
    } else {
      return fn();
    }
  }
  // Shared with the queued function, which may outlive a wait that timed out.
  auto state = std::make_shared<detail::QueryState<T>>();
  run_on_main([state, fn = std::move(fn)]() mutable {
    if constexpr (std::is_void_v<T>) {
      fn();
      std::lock_guard lock(state->mutex);
      state->finished = true;
    } else {
      T value = fn();
      std::lock_guard lock(state->mutex);
      state->value.emplace(std::move(value));
      state->finished = true;
    }
    state->done.notify_all();
  });
  std::unique_lock lock(state->mutex);
  auto finished = [&] { return state->finished; };
  if (bound) {
    if (!state->done.wait_for(lock, *bound, finished)) return fail(std::string(kMainThreadTimeout));
  } else {
    state->done.wait(lock, finished);
  }
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*state->value);
  }
}

}  // namespace murmurpad::runtime
