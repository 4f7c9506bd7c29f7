#include "runtime/wait_queue.hpp"

#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>

namespace murmurpad::runtime::detail {

namespace asio = boost::asio;

// The tasks parked in one execution context. When the context shuts down (an io_context being
// destroyed), the parked tasks are destroyed with it, like asio's own pending operations;
// otherwise a task parked forever would keep itself alive through its own queue.
class ParkedTasks : public asio::execution_context::service {
 public:
  static asio::execution_context::id id;

  explicit ParkedTasks(asio::execution_context& context) : service(context) {}

  // False once the context has shut down: the task can never run again.
  bool add(const std::shared_ptr<Waiter>& waiter) {
    std::lock_guard lock(mutex_);
    if (shut_down_) return false;
    waiter->parked_tasks_ = this;
    waiter->parked_position_ = waiters_.insert(waiters_.end(), waiter);
    waiter->registered_ = true;
    return true;
  }

  void remove(Waiter& waiter) {
    std::lock_guard lock(mutex_);
    if (!waiter.registered_) return;
    waiters_.erase(waiter.parked_position_);
    waiter.registered_ = false;
  }

 private:
  void shutdown() override {
    std::list<std::weak_ptr<Waiter>> parked;
    {
      std::lock_guard lock(mutex_);
      shut_down_ = true;
      parked.swap(waiters_);
      for (const auto& weak : parked) {
        if (auto waiter = weak.lock()) waiter->registered_ = false;
      }
    }
    for (const auto& weak : parked) {
      auto waiter = weak.lock();
      if (!waiter) continue;
      auto queue = waiter->queue_.lock();
      if (!queue) continue;
      WakeHandler handler;
      asio::any_io_executor work;
      {
        std::lock_guard lock(queue->mutex());
        if (!waiter->linked_) continue;
        // Unlinking through wake() would post the wake-up into the dying context.
        handler.swap(waiter->handler_);
        work = std::move(waiter->work_);
        waiter->linked_ = false;
        forget(*queue, *waiter);
      }
      // Destroying the handler destroys the parked coroutine; no lock may be held here.
      handler = nullptr;
    }
  }

  static void forget(WaitQueue& queue, Waiter& waiter);

  std::mutex mutex_;
  std::list<std::weak_ptr<Waiter>> waiters_;
  bool shut_down_ = false;
};

asio::execution_context::id ParkedTasks::id;

namespace {

// `work` is the parked task's own executor (with work tracked), so posting to it resumes the task
// where it runs.
void post_wake(WakeHandler handler, asio::any_io_executor work, boost::system::error_code error) {
  auto executor = work;
  asio::post(executor, [handler = std::move(handler), work = std::move(work), error]() mutable {
    // Cleared here, on the task's own executor, because the slot may only be touched there.
    if (auto slot = handler.get_cancellation_slot(); slot.is_connected()) slot.clear();
    std::move(handler)(error);
  });
}

}  // namespace

// Installed in a parked task's cancellation slot.
struct CancelWait {
  std::weak_ptr<WaitQueue> queue;
  std::weak_ptr<Waiter> waiter;

  void operator()(asio::cancellation_type_t type) const {
    if (type == asio::cancellation_type::none) return;
    auto locked_queue = queue.lock();
    auto locked_waiter = waiter.lock();
    if (!locked_queue || !locked_waiter) return;
    std::lock_guard lock(locked_queue->mutex());
    if (locked_queue->wake(locked_waiter, asio::error::operation_aborted) &&
        locked_queue->after_cancel_) {
      locked_queue->after_cancel_();
    }
  }
};

Waiter::~Waiter() = default;

WaitQueue::~WaitQueue() {
  std::lock_guard lock(mutex_);
  wake_all(asio::error::operation_aborted);
}

std::shared_ptr<Waiter> WaitQueue::front() const {
  return waiters_.empty() ? nullptr : waiters_.front();
}

std::vector<std::shared_ptr<Waiter>> WaitQueue::waiters() const {
  return {waiters_.begin(), waiters_.end()};
}

bool WaitQueue::wake(std::shared_ptr<Waiter> waiter, boost::system::error_code error) {
  if (!waiter || !waiter->linked_) return false;
  WakeHandler handler;
  handler.swap(waiter->handler_);
  auto work = std::move(waiter->work_);
  waiter->linked_ = false;
  waiters_.erase(waiter->position_);
  if (waiter->parked_tasks_ != nullptr) waiter->parked_tasks_->remove(*waiter);
  post_wake(std::move(handler), std::move(work), error);
  return true;
}

bool WaitQueue::wake_one() {
  return wake(front());
}

void WaitQueue::wake_all(boost::system::error_code error) {
  while (!waiters_.empty()) wake(waiters_.front(), error);
}

void ParkedTasks::forget(WaitQueue& queue, Waiter& waiter) {
  queue.waiters_.erase(waiter.position_);
}

void park_waiter(std::shared_ptr<WaitQueue> queue, std::shared_ptr<Waiter> waiter,
                 WakeHandler handler, asio::any_io_executor work, FunctionRef<bool()> finish_now) {
  auto& parked_tasks = asio::use_service<ParkedTasks>(asio::query(work, asio::execution::context));
  std::unique_lock lock(queue->mutex_);
  if (finish_now()) {
    lock.unlock();
    post_wake(std::move(handler), std::move(work), {});
    return;
  }
  waiter->queue_ = queue;
  if (!parked_tasks.add(waiter)) return;  // the context is gone; the handler dies with us
  waiter->handler_.swap(handler);
  waiter->work_ = std::move(work);
  waiter->linked_ = true;
  waiter->position_ = queue->waiters_.insert(queue->waiters_.end(), waiter);
  auto slot = waiter->handler_.get_cancellation_slot();
  if (slot.is_connected()) slot.emplace<CancelWait>(CancelWait{queue, waiter});
}

}  // namespace murmurpad::runtime::detail
