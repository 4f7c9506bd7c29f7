// A mutex for tasks: it may be held across co_await (a std::mutex must not be). Waiting tasks get
// the lock in the order they asked for it; unlocking hands it straight to the next one, so a
// newcomer can never overtake them. It is the exclusive half of AsyncRwLock.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <optional>

#include "runtime/async_rw_lock.hpp"

namespace murmurpad::runtime {

class AsyncMutex {
 public:
  // Owns the lock until destroyed or unlock()ed. Movable, so it can be returned and stored.
  using Guard = AsyncRwLock::Guard;

  // Throws operation_aborted when the waiting task is cancelled (it then holds nothing). Tasks
  // still waiting when the mutex is destroyed are woken with operation_aborted too.
  asio::awaitable<Guard> lock() { return lock_.write(); }
  std::optional<Guard> try_lock() { return lock_.try_write(); }
  // Tasks waiting for the lock now, for diagnostics and tests.
  std::size_t waiters() const { return lock_.waiters(); }

 private:
  AsyncRwLock lock_;
};

}  // namespace murmurpad::runtime
