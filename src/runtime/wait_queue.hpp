// The parking mechanism under every waiting primitive of the runtime (channels, Notify, the async
// mutex, cancellation tokens, the fake clock, task joins). A task that has to wait parks on a
// WaitQueue; whoever changes the primitive's state wakes it. A parked task honours asio's
// cancellation slot: cancelling it (JoinHandle::abort, a lost timeout race) unparks it at once
// and its co_await throws boost::system::system_error(operation_aborted).
//
// The queue shares the mutex of the primitive that owns it, so checking the state and parking are
// one atomic step. Wake-ups are posted to the parked task's executor, never run inline, so waking
// under the mutex is safe. When the execution context of a parked task is destroyed, the task is
// destroyed with it (as asio does for its own pending operations).
#pragma once

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace murmurpad::runtime::detail {

using WakeHandler = boost::asio::any_completion_handler<void(boost::system::error_code)>;

class WaitQueue;
class ParkedTasks;
struct CancelWait;

// A non-owning reference to a callable, for callbacks that run within the call only.
template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef>)
      FunctionRef(F& f)  // NOLINT: implicit on purpose, like std::function_ref
      : object_(&f), call_([](void* object, Args... args) -> R {
          return (*static_cast<F*>(object))(std::forward<Args>(args)...);
        }) {}
  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

// One parked task. A waiter is used for a single wait. Primitives that hand something over with
// the wake-up (a value to send, a granted lock) keep it in a subclass and set it before waking.
class Waiter {
 public:
  virtual ~Waiter();

 private:
  friend class WaitQueue;
  friend class ParkedTasks;
  friend void park_waiter(std::shared_ptr<WaitQueue>, std::shared_ptr<Waiter>, WakeHandler,
                          boost::asio::any_io_executor, FunctionRef<bool()>);

  // Guarded by the queue's mutex.
  WakeHandler handler_;
  boost::asio::any_io_executor work_;  // keeps the task's execution context running
  bool linked_ = false;
  std::list<std::shared_ptr<Waiter>>::iterator position_;

  // Written once when parking, before the waiter is published.
  std::weak_ptr<WaitQueue> queue_;
  ParkedTasks* parked_tasks_ = nullptr;
  std::list<std::weak_ptr<Waiter>>::iterator parked_position_;  // guarded by ParkedTasks
  bool registered_ = false;                                     // guarded by ParkedTasks
};

class WaitQueue {
 public:
  // `after_cancel` runs with the mutex held whenever a cancellation has taken a waiter out, for
  // primitives where the next waiter may then go ahead.
  explicit WaitQueue(std::mutex& mutex, std::function<void()> after_cancel = {})
      : mutex_(mutex), after_cancel_(std::move(after_cancel)) {}
  // Tasks still parked when the owner goes away are woken with operation_aborted.
  ~WaitQueue();
  WaitQueue(const WaitQueue&) = delete;
  WaitQueue& operator=(const WaitQueue&) = delete;

  std::mutex& mutex() const { return mutex_; }

  // The caller holds the mutex for all of these.
  bool empty() const { return waiters_.empty(); }
  std::size_t size() const { return waiters_.size(); }
  // The longest-parked waiter, or null.
  std::shared_ptr<Waiter> front() const;
  // Parked waiters, longest-parked first.
  std::vector<std::shared_ptr<Waiter>> waiters() const;
  // Unparks `waiter` (if still parked here) and posts its wake-up; false when it was not parked.
  // Takes `waiter` by value: it may be the queue's own entry, which unparking erases.
  bool wake(std::shared_ptr<Waiter> waiter,
            boost::system::error_code error = boost::system::error_code());
  bool wake_one();
  void wake_all(boost::system::error_code error = boost::system::error_code());

 private:
  friend class ParkedTasks;
  friend struct CancelWait;
  friend void park_waiter(std::shared_ptr<WaitQueue>, std::shared_ptr<Waiter>, WakeHandler,
                          boost::asio::any_io_executor, FunctionRef<bool()>);
  std::mutex& mutex_;
  std::function<void()> after_cancel_;
  std::list<std::shared_ptr<Waiter>> waiters_;
};

// Takes the queue's mutex, runs `finish_now`; when it returns true the wait is over at once and
// the handler is posted; otherwise parks the waiter with the handler. `work` is the task's
// executor with outstanding work tracked.
void park_waiter(std::shared_ptr<WaitQueue> queue, std::shared_ptr<Waiter> waiter,
                 WakeHandler handler, boost::asio::any_io_executor work,
                 FunctionRef<bool()> finish_now);

// `co_await park(queue, waiter, finish_now)` suspends the calling coroutine until the waiter is
// woken. `finish_now` runs under the queue's mutex and returns true when there is nothing to wait
// for (it may also complete the operation itself, e.g. take a free lock). `queue` must be an
// aliasing pointer into the owning primitive, so a cancellation that races with the owner's
// destruction finds it gone instead of dangling.
template <class FinishNow>
auto park(std::shared_ptr<WaitQueue> queue, std::shared_ptr<Waiter> waiter, FinishNow finish_now) {
  return boost::asio::async_initiate<const boost::asio::deferred_t,
                                     void(boost::system::error_code)>(
      [queue = std::move(queue), waiter = std::move(waiter),
       finish_now = std::move(finish_now)](auto handler) mutable {
        auto executor = boost::asio::get_associated_executor(handler);
        boost::asio::any_io_executor work =
            boost::asio::prefer(executor, boost::asio::execution::outstanding_work.tracked);
        park_waiter(std::move(queue), std::move(waiter), WakeHandler(std::move(handler)),
                    std::move(work), FunctionRef<bool()>(finish_now));
      },
      boost::asio::deferred);
}

// Retries `attempt` (run with the queue's mutex held; true once the operation is done) and parks
// between tries until it succeeds. For operations whose wake-up only says "look again", such as
// receiving from a channel.
template <class Attempt>
boost::asio::awaitable<void> retry_until(std::shared_ptr<WaitQueue> queue, Attempt attempt) {
  for (;;) {
    {
      std::lock_guard lock(queue->mutex());
      if (attempt()) co_return;
    }
    bool done = false;
    auto finish_now = [&] { return done = attempt(); };
    co_await park(queue, std::make_shared<Waiter>(), finish_now);
    if (done) co_return;
  }
}

}  // namespace murmurpad::runtime::detail
