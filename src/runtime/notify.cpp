/*
 * Lets tasks wait for a signal, keeping a waiter queue, one permit and a broadcast counter in a
 * Core under a single mutex. A waiter finishes when the counter differs from its snapshot or it
 * can take the permit. Each wait shares ownership of the Core, so it can outlive the Notify.
 */
#include "runtime/notify.hpp"

#include <boost/asio/error.hpp>

namespace murmurpad::runtime {

struct Notify::Core {
  std::mutex mutex;
  detail::WaitQueue waiters{mutex};
  bool permit = false;
  std::uint64_t broadcasts = 0;  // notify_waiters() calls so far
};

Notify::Notify() : core_(std::make_shared<Core>()) {}

Notify::~Notify() {
  std::lock_guard lock(core_->mutex);
  core_->waiters.wake_all(asio::error::operation_aborted);
}

void Notify::notify_one() {
  std::lock_guard lock(core_->mutex);
  if (!core_->waiters.wake_one()) core_->permit = true;
}

void Notify::notify_waiters() {
  std::lock_guard lock(core_->mutex);
  ++core_->broadcasts;
  core_->waiters.wake_all();
}

asio::awaitable<void> Notify::notified() {
  std::uint64_t broadcasts = 0;
  {
    std::lock_guard lock(core_->mutex);
    broadcasts = core_->broadcasts;
  }
  return wait(core_, broadcasts);
}

std::size_t Notify::waiters() const {
  std::lock_guard lock(core_->mutex);
  return core_->waiters.size();
}

asio::awaitable<void> Notify::wait(std::shared_ptr<Core> core, std::uint64_t broadcasts) {
  std::shared_ptr<detail::WaitQueue> queue(core, &core->waiters);
  auto notified = [&] {
    // Tested before the permit: with a snapshot of 3 and a count now 4, the wait ends and the
    // permit stays for another task.
    if (core->broadcasts != broadcasts) return true;
    if (!core->permit) return false;
    core->permit = false;
    return true;
  };
  co_await detail::park(std::move(queue), std::make_shared<detail::Waiter>(), notified);
}

}  // namespace murmurpad::runtime
