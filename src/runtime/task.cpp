#include "runtime/task.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <cstdio>

#include "runtime/exception_text.hpp"
#include "runtime/panic.hpp"

namespace murmurpad::runtime::detail {
namespace {

// The completion handler of a spawned task. It deliberately has no associated executor: asio then
// emits cancellation into the task directly, and abort() dispatches that emit onto the task's
// strand itself while holding the task state alive.
struct FinishTask {
  std::shared_ptr<TaskCore> core;
  void operator()(std::exception_ptr error) const { core->finish(error); }
};

}  // namespace

TaskCore::~TaskCore() = default;

void TaskCore::abort() {
  asio::any_io_executor strand;
  {
    std::lock_guard lock(mutex_);
    if (finished_ || abort_requested_) return;
    abort_requested_ = true;
    strand = strand_;
  }
  asio::dispatch(strand, [self = shared_from_this()] {
    self->signal_.emit(asio::cancellation_type::terminal);
  });
}

bool TaskCore::is_finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

void TaskCore::wait_finished() {
  if (Runtime::on_worker_thread()) {
    panic("a blocking wait for a task was made on a runtime worker thread");
  }
  std::unique_lock lock(mutex_);
  finished_cv_.wait(lock, [this] { return finished_; });
}

void TaskCore::finish(std::exception_ptr error) {
  std::lock_guard lock(mutex_);
  if (error) {
    // Aborting surfaces inside the task as an exception of whatever operation it was in.
    error_ = abort_requested_ ? JoinError::cancelled() : JoinError::panicked(exception_text(error));
  }
  finished_ = true;
  joiners_.wake_all();
  finished_cv_.notify_all();
}

std::optional<JoinError> TaskCore::claim_outcome_locked() {
  if (claimed_) panic("the outcome of a task was taken twice");
  claimed_ = true;
  return std::move(error_);
}

asio::any_io_executor task_strand(const asio::any_io_executor& executor) {
  using IoExecutor = asio::io_context::executor_type;
  // Spawning from inside a task passes the parent's strand; the child gets a sibling strand
  // rather than one nested in it, so parent and child can run in parallel.
  if (const auto* io = executor.target<IoExecutor>()) return asio::make_strand(*io);
  if (const auto* strand = executor.target<asio::strand<IoExecutor>>()) {
    return asio::make_strand(strand->get_inner_executor());
  }
  if (const auto* strand = executor.target<asio::strand<asio::any_io_executor>>()) {
    return asio::make_strand(strand->get_inner_executor());
  }
  return asio::make_strand(executor);
}

void start_task(asio::any_io_executor strand, asio::awaitable<void> body,
                std::shared_ptr<TaskCore> core) {
  core->set_strand(strand);
  auto slot = core->cancellation_slot();
  // Posted, never run inline: a caller that holds a lock the task's first step takes would
  // otherwise wait for itself.
  asio::post(strand, [strand, body = std::move(body), slot, core = std::move(core)]() mutable {
    asio::co_spawn(strand, std::move(body),
                   asio::bind_cancellation_slot(slot, FinishTask{std::move(core)}));
  });
}

void start_detached(asio::any_io_executor strand, asio::awaitable<void> body) {
  asio::post(strand, [strand, body = std::move(body)]() mutable {
    asio::co_spawn(strand, std::move(body), [](std::exception_ptr error) {
      if (!error) return;
      const std::string text = exception_text(error);
      std::fprintf(stderr, "detached task failed: %s\n", text.c_str());
    });
  });
}

}  // namespace murmurpad::runtime::detail
