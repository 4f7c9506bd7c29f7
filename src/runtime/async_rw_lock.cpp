#include "runtime/async_rw_lock.hpp"

#include <boost/asio/error.hpp>
#include <mutex>

#include "runtime/wait_queue.hpp"

namespace murmurpad::runtime {
namespace {

struct LockWaiter final : detail::Waiter {
  explicit LockWaiter(bool wants_write) : exclusive(wants_write) {}
  const bool exclusive;
};

}  // namespace

struct AsyncRwLock::Core {
  std::mutex mutex;
  // A waiter that gives up may have held back readers queued behind it.
  detail::WaitQueue waiters{mutex, [this] { grant_waiting(); }};
  std::size_t readers = 0;
  bool writer = false;

  // With the mutex held, for all of these.
  bool free_for(bool exclusive) const { return exclusive ? !writer && readers == 0 : !writer; }

  bool take_if_free(bool exclusive) {
    if (!waiters.empty() || !free_for(exclusive)) return false;
    take(exclusive);
    return true;
  }

  void take(bool exclusive) {
    if (exclusive) {
      writer = true;
    } else {
      ++readers;
    }
  }

  // Hands the lock to waiters at the front of the queue: one writer, or every reader up to the
  // next writer.
  void grant_waiting() {
    while (auto front = std::static_pointer_cast<LockWaiter>(waiters.front())) {
      if (!free_for(front->exclusive)) return;
      take(front->exclusive);
      waiters.wake(front);
      if (front->exclusive) return;
    }
  }
};

AsyncRwLock::Guard& AsyncRwLock::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    unlock();
    core_ = std::move(other.core_);
    exclusive_ = other.exclusive_;
  }
  return *this;
}

void AsyncRwLock::Guard::unlock() {
  if (!core_) return;
  auto core = std::move(core_);
  std::lock_guard lock(core->mutex);
  if (exclusive_) {
    core->writer = false;
  } else {
    --core->readers;
  }
  core->grant_waiting();
}

AsyncRwLock::AsyncRwLock() : core_(std::make_shared<Core>()) {}

AsyncRwLock::~AsyncRwLock() {
  std::lock_guard lock(core_->mutex);
  core_->waiters.wake_all(asio::error::operation_aborted);
}

asio::awaitable<AsyncRwLock::Guard> AsyncRwLock::read() {
  return acquire(core_, false);
}

asio::awaitable<AsyncRwLock::Guard> AsyncRwLock::write() {
  return acquire(core_, true);
}

std::optional<AsyncRwLock::Guard> AsyncRwLock::try_read() {
  std::lock_guard lock(core_->mutex);
  if (!core_->take_if_free(false)) return std::nullopt;
  return Guard(core_, false);
}

std::optional<AsyncRwLock::Guard> AsyncRwLock::try_write() {
  std::lock_guard lock(core_->mutex);
  if (!core_->take_if_free(true)) return std::nullopt;
  return Guard(core_, true);
}

std::size_t AsyncRwLock::waiters() const {
  std::lock_guard lock(core_->mutex);
  return core_->waiters.size();
}

asio::awaitable<AsyncRwLock::Guard> AsyncRwLock::acquire(std::shared_ptr<Core> core,
                                                         bool exclusive) {
  {
    std::lock_guard lock(core->mutex);
    if (core->take_if_free(exclusive)) co_return Guard(core, exclusive);
  }
  // Resumes either because the lock was free after all or because a release granted it.
  auto taken = [&] { return core->take_if_free(exclusive); };
  co_await detail::park(std::shared_ptr<detail::WaitQueue>(core, &core->waiters),
                        std::make_shared<LockWaiter>(exclusive), taken);
  co_return Guard(core, exclusive);
}

}  // namespace murmurpad::runtime
