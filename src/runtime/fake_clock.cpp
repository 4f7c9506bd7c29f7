/*
 * Simulates a clock whose time moves only through advance(). Sleeping tasks park in a queue with
 * their deadlines; advance() shifts steady and system time by the same step, then wakes the
 * sleepers now due. A test thread can first block in wait_for_sleepers() until enough tasks are
 * parked. One mutex guards the times, the queue and the numbering.
 */
#include "runtime/fake_clock.hpp"

#include <algorithm>
#include <boost/asio/error.hpp>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "runtime/wait_queue.hpp"

namespace murmurpad::runtime {
namespace {

struct Sleeper final : detail::Waiter {
  Sleeper(Clock::SteadyTime due, std::uint64_t number) : deadline(due), order(number) {}
  Clock::SteadyTime deadline;
  // Breaks ties between equal deadlines; a lower number began its sleep earlier.
  std::uint64_t order;
};

// 2024-01-01T00:00:00Z.
constexpr std::chrono::seconds kSystemStart{1704067200};

}  // namespace

struct FakeClock::Core {
  Core(SteadyTime steady_start, SystemTime system_start)
      : steady(steady_start), system(system_start) {}

  mutable std::mutex mutex;
  detail::WaitQueue sleeping{mutex};
  mutable std::condition_variable sleepers_changed;
  SteadyTime steady;
  SystemTime system;
  std::uint64_t next_order = 0;
};

FakeClock::FakeClock() : FakeClock(SteadyTime(std::chrono::hours(1)), SystemTime(kSystemStart)) {}

FakeClock::FakeClock(SteadyTime steady_start, SystemTime system_start)
    : core_(std::make_shared<Core>(steady_start, system_start)) {}

FakeClock::~FakeClock() {
  std::lock_guard lock(core_->mutex);
  core_->sleeping.wake_all(asio::error::operation_aborted);
}

Clock::SteadyTime FakeClock::now() const {
  std::lock_guard lock(core_->mutex);
  return core_->steady;
}

Clock::SystemTime FakeClock::system_now() const {
  std::lock_guard lock(core_->mutex);
  return core_->system;
}

asio::awaitable<void> FakeClock::sleep_for(Duration duration) {
  std::lock_guard lock(core_->mutex);
  // The deadline is fixed at the call, not when the returned coroutine first runs: a 5 s sleep
  // requested at 10 s is due at 15 s even if it is awaited at 12 s. Since the body starts only
  // when awaited, it does not lock the mutex held here.
  return sleep_until(core_, core_->steady + duration);
}

asio::awaitable<void> FakeClock::sleep_until(std::shared_ptr<Core> core, SteadyTime deadline) {
  std::shared_ptr<Sleeper> sleeper;
  {
    std::lock_guard lock(core->mutex);
    sleeper = std::make_shared<Sleeper>(deadline, core->next_order++);
  }
  auto due = [&] {
    // Time may have advanced before this task was queued, and advance() wakes only queued
    // sleepers, so the deadline is compared again here.
    if (core->steady >= deadline) return true;
    // The waiting test thread can only look once this park has finished, under the same mutex.
    core->sleepers_changed.notify_all();
    return false;
  };
  co_await detail::park(std::shared_ptr<detail::WaitQueue>(core, &core->sleeping), sleeper, due);
}

void FakeClock::advance(Duration step) {
  std::lock_guard lock(core_->mutex);
  core_->steady += step;
  core_->system += std::chrono::duration_cast<SystemTime::duration>(step);
  // Gathered before any waking, so the queue is not changed while it is being walked and the wake
  // order can be chosen.
  std::vector<std::shared_ptr<Sleeper>> due;
  for (const auto& waiter : core_->sleeping.waiters()) {
    auto sleeper = std::static_pointer_cast<Sleeper>(waiter);
    if (sleeper->deadline <= core_->steady) due.push_back(std::move(sleeper));
  }
  // Deadlines of 5, 3 and 5 s with orders 0, 1 and 2 wake as 1, 0, 2.
  std::ranges::sort(due, [](const auto& a, const auto& b) {
    return a->deadline != b->deadline ? a->deadline < b->deadline : a->order < b->order;
  });
  for (const auto& sleeper : due) core_->sleeping.wake(sleeper);
}

std::size_t FakeClock::sleepers() const {
  std::lock_guard lock(core_->mutex);
  return core_->sleeping.size();
}

bool FakeClock::wait_for_sleepers(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(core_->mutex);
  // Waiting releases the mutex, which lets tasks park meanwhile. The result is false if fewer than
  // `count` are parked when the limit, measured in real time, runs out.
  return core_->sleepers_changed.wait_for(lock, limit,
                                          [&] { return core_->sleeping.size() >= count; });
}

}  // namespace murmurpad::runtime
