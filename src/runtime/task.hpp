// Tasks: coroutines started on the runtime. spawn() returns a JoinHandle that can be awaited,
// aborted or dropped (the task then runs on, detached); spawn_detached() starts a task nobody
// waits for.
//
// Every task runs on a strand of its own, so its coroutine and the cancellation that abort()
// delivers never race. abort() emits asio's terminal cancellation into the task: the operation it
// is suspended in (a timer, a channel receive, an HTTP request bridged through its cancellation
// slot) ends at once with operation_aborted, and every later co_await in the task throws too.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <condition_variable>
#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "runtime/runtime.hpp"
#include "runtime/wait_queue.hpp"

namespace murmurpad::runtime {

// Why a task delivered no value: it was aborted, or an exception escaped it.
class JoinError {
 public:
  enum class Kind { cancelled, panicked };

  static JoinError cancelled() { return JoinError(Kind::cancelled, "task was cancelled"); }
  static JoinError panicked(std::string text) { return JoinError(Kind::panicked, std::move(text)); }

  Kind kind() const { return kind_; }
  bool is_cancelled() const { return kind_ == Kind::cancelled; }
  bool is_panic() const { return kind_ == Kind::panicked; }
  // "task was cancelled", or the text of the exception that ended the task.
  const std::string& text() const { return text_; }

 private:
  JoinError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

template <class T>
using JoinResult = std::expected<T, JoinError>;

namespace detail {

// The shared state of one task: its outcome, its cancellation signal and who waits for it.
class TaskCore : public std::enable_shared_from_this<TaskCore> {
 public:
  TaskCore() = default;
  virtual ~TaskCore();
  TaskCore(const TaskCore&) = delete;
  TaskCore& operator=(const TaskCore&) = delete;

  void abort();
  bool is_finished() const;
  // Blocks the calling thread until the task has ended; a panic on a runtime worker thread.
  void wait_finished();

  // For the task's start-up and completion (task.cpp).
  asio::cancellation_slot cancellation_slot() { return signal_.slot(); }
  void set_strand(asio::any_io_executor strand) { strand_ = std::move(strand); }
  void finish(std::exception_ptr error);

 protected:
  std::shared_ptr<WaitQueue> joiners() { return {shared_from_this(), &joiners_}; }
  // Caller holds mutex_.
  bool finished_locked() const { return finished_; }
  // The error outcome, if any; panics when the outcome was already handed over. Caller holds
  // mutex_.
  std::optional<JoinError> claim_outcome_locked();

  mutable std::mutex mutex_;

 private:
  WaitQueue joiners_{mutex_};
  std::condition_variable finished_cv_;
  asio::cancellation_signal signal_;
  asio::any_io_executor strand_;
  bool finished_ = false;
  bool abort_requested_ = false;
  bool claimed_ = false;
  std::optional<JoinError> error_;
};

template <class T>
class TaskState final : public TaskCore {
 public:
  // Written by the task's own coroutine before finish().
  std::optional<T> value;

  JoinResult<T> take() {
    std::lock_guard lock(mutex_);
    if (auto error = claim_outcome_locked()) return std::unexpected(std::move(*error));
    return std::move(*value);
  }
  std::shared_ptr<WaitQueue> join_queue() { return joiners(); }
  bool finished() const { return finished_locked(); }
};

template <>
class TaskState<void> final : public TaskCore {
 public:
  JoinResult<void> take() {
    std::lock_guard lock(mutex_);
    if (auto error = claim_outcome_locked()) return std::unexpected(std::move(*error));
    return {};
  }
  std::shared_ptr<WaitQueue> join_queue() { return joiners(); }
  bool finished() const { return finished_locked(); }
};

asio::any_io_executor task_strand(const asio::any_io_executor& executor);
void start_task(asio::any_io_executor strand, asio::awaitable<void> body,
                std::shared_ptr<TaskCore> core);
void start_detached(asio::any_io_executor strand, asio::awaitable<void> body);

template <class T>
asio::awaitable<void> run_task(std::shared_ptr<TaskState<T>> state, asio::awaitable<T> task) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(task);
  } else {
    state->value.emplace(co_await std::move(task));
  }
}

template <class T>
asio::awaitable<JoinResult<T>> join_task(std::shared_ptr<TaskState<T>> state) {
  auto finished = [&state] { return state->finished(); };
  co_await park(state->join_queue(), std::make_shared<Waiter>(), finished);
  co_return state->take();
}

template <class T>
asio::awaitable<void> discard_value(asio::awaitable<T> task) {
  co_await std::move(task);
}

}  // namespace detail

template <class T>
class [[nodiscard]] JoinHandle {
 public:
  explicit JoinHandle(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}

  // Waits for the task to end and hands over its outcome. The outcome is handed over once (a
  // second hand-over is a panic); a join whose own waiting was cancelled can be awaited again.
  asio::awaitable<JoinResult<T>> join() { return detail::join_task(state_); }
  // Cancels the task (see the file comment). A task that ends by an exception after abort() is
  // reported as cancelled; one that still returns normally delivers its value. No effect on a
  // finished task.
  void abort() { state_->abort(); }
  bool is_finished() const { return state_->is_finished(); }
  // Blocks the calling thread until the task ends; never call it on a runtime worker thread.
  JoinResult<T> wait() {
    state_->wait_finished();
    return state_->take();
  }

 private:
  std::shared_ptr<detail::TaskState<T>> state_;
};

template <class T>
JoinHandle<T> spawn(const asio::any_io_executor& executor, asio::awaitable<T> task) {
  auto state = std::make_shared<detail::TaskState<T>>();
  auto strand = detail::task_strand(executor);
  detail::start_task(strand, detail::run_task(state, std::move(task)), state);
  return JoinHandle<T>(std::move(state));
}

// On the calling thread's runtime, else the process-wide one.
template <class T>
JoinHandle<T> spawn(asio::awaitable<T> task) {
  return spawn(current_executor(), std::move(task));
}

// The value is dropped; an exception escaping the task is reported on standard error.
template <class T>
void spawn_detached(const asio::any_io_executor& executor, asio::awaitable<T> task) {
  auto strand = detail::task_strand(executor);
  if constexpr (std::is_void_v<T>) {
    detail::start_detached(std::move(strand), std::move(task));
  } else {
    detail::start_detached(std::move(strand), detail::discard_value(std::move(task)));
  }
}

template <class T>
void spawn_detached(asio::awaitable<T> task) {
  spawn_detached(current_executor(), std::move(task));
}

// Runs `task` on `executor` and blocks the calling thread until it ends: the bridge from plain
// threads (main, tests, the shut-down thread) into the runtime. Never call it on a worker thread.
template <class T>
JoinResult<T> block_on(const asio::any_io_executor& executor, asio::awaitable<T> task) {
  return spawn(executor, std::move(task)).wait();
}

// On the process-wide runtime.
template <class T>
JoinResult<T> block_on(asio::awaitable<T> task) {
  return block_on(global().executor(), std::move(task));
}

}  // namespace murmurpad::runtime
