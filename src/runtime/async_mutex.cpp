/*
 * Implements a task mutex as a locked flag plus a queue of waiters, both behind a briefly held
 * std::mutex. lock() and try_lock() take the flag when it is clear and nobody is queued; otherwise
 * lock() parks. Releasing a Guard passes ownership to a waiter with the flag still set, so a
 * resumed task already holds the lock.
 */
#include "runtime/async_mutex.hpp"

#include <boost/asio/error.hpp>
#include <mutex>

#include "runtime/wait_queue.hpp"

namespace murmurpad::runtime {

struct AsyncMutex::Core {
  std::mutex mutex;
  detail::WaitQueue waiters{mutex};
  bool locked = false;

  // With the mutex held.
  bool take_if_free() {
    if (locked || !waiters.empty()) return false;
    locked = true;
    return true;
  }
};

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    unlock();
    core_ = std::move(other.core_);
  }
  return *this;
}

void AsyncMutex::Guard::unlock() {
  if (!core_) return;
  // Emptying core_ makes a second unlock() do nothing, and the local pointer keeps the std::mutex
  // alive until the lock_guard below has released it.
  auto core = std::move(core_);
  std::lock_guard lock(core->mutex);
  // The lock stays taken when it passes to the longest waiter.
  if (!core->waiters.wake_one()) core->locked = false;
}

AsyncMutex::AsyncMutex() : core_(std::make_shared<Core>()) {}

AsyncMutex::~AsyncMutex() {
  std::lock_guard lock(core_->mutex);
  core_->waiters.wake_all(asio::error::operation_aborted);
}

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
  return acquire(core_);
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
  std::lock_guard lock(core_->mutex);
  if (!core_->take_if_free()) return std::nullopt;
  return Guard(core_);
}

std::size_t AsyncMutex::waiters() const {
  std::lock_guard lock(core_->mutex);
  return core_->waiters.size();
}

asio::awaitable<AsyncMutex::Guard> AsyncMutex::acquire(std::shared_ptr<Core> core) {
  {
    // Scoped to end before the co_await, because the coroutine may resume on another thread than
    // the one that locked.
    std::lock_guard lock(core->mutex);
    if (core->take_if_free()) co_return Guard(core);
  }
  // Resumes either because the lock was free after all or because unlock() handed it over.
  co_await detail::park(std::shared_ptr<detail::WaitQueue>(core, &core->waiters),
                        std::make_shared<detail::Waiter>(),
                        [&core] { return core->take_if_free(); });
  co_return Guard(core);
}

}  // namespace murmurpad::runtime
