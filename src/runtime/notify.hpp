// Notify: a wake-up signal between tasks with a stored permit. notify_one() wakes the
// longest-waiting task, or, when none waits, stores one permit (several calls still store one)
// that the next notified() consumes at once. notify_waiters() wakes every task waiting at that
// moment and stores nothing.
//
// notified() captures the notify_waiters() count when it is called, not when it is awaited, so
// the pattern "auto wait = notify.notified(); check the condition; co_await std::move(wait);"
// does not miss a notify_waiters() made in between.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "runtime/wait_queue.hpp"

namespace murmurpad::runtime {

namespace asio = boost::asio;

class Notify {
 public:
  Notify();
  // Tasks still waiting are woken with operation_aborted.
  ~Notify();
  Notify(const Notify&) = delete;
  Notify& operator=(const Notify&) = delete;

  void notify_one();
  void notify_waiters();
  // Completes on a notification; throws operation_aborted when the waiting task is cancelled.
  // The Notify may be destroyed while the wait is pending.
  asio::awaitable<void> notified();
  // Tasks waiting now, for diagnostics and tests.
  std::size_t waiters() const;

 private:
  struct Core;
  static asio::awaitable<void> wait(std::shared_ptr<Core> core, std::uint64_t broadcasts);
  std::shared_ptr<Core> core_;
};

}  // namespace murmurpad::runtime
