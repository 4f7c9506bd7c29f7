/*
 * Runs queued jobs one at a time in the order they arrive, without keeping a thread for them. A
 * job that finds the queue idle posts a drain to the blocking pool; later ones join the deque
 * which that drain is emptying.
 */
#include "pipeline/history_writes.hpp"

#include <deque>
#include <exception>
#include <mutex>
#include <utility>

#include "log/log.hpp"
#include "pipeline/pipeline_log.hpp"
#include "runtime/exception_text.hpp"
#include "runtime/runtime.hpp"

namespace murmurpad::pipeline {
namespace {

struct HistoryWriteQueue {
  std::mutex mutex;
  // Move-only, so a job can own its sender without having to be copyable.
  std::deque<std::move_only_function<void()>> jobs;
  // A pool thread is working through `jobs`.
  bool draining = false;
};

// Never destroyed: writes may still be queued while the process ends.
HistoryWriteQueue& history_write_queue() {
  static auto* const queue = new HistoryWriteQueue();
  return *queue;
}

void drain_history_writes() {
  HistoryWriteQueue& queue = history_write_queue();
  for (;;) {
    std::move_only_function<void()> job;
    {
      std::lock_guard lock(queue.mutex);
      if (queue.jobs.empty()) {
        // Cleared under the lock that saw the deque empty, so a job pushed next starts a new drain
        // instead of being stranded.
        queue.draining = false;
        return;
      }
      job = std::move(queue.jobs.front());
      queue.jobs.pop_front();
    }
    // Runs unlocked, so callers can queue more during a slow write.
    job();
  }
}

}  // namespace

runtime::OneshotReceiver<bool> queue_history_write(std::function<void()> write) {
  auto [sender, receiver] = runtime::oneshot<bool>();
  // The receiver hears true even after a write that threw: it signals the end, not success.
  auto job = [write = std::move(write), sender = std::move(sender)]() mutable {
    // A write that throws must not stop the ones queued behind it.
    try {
      write();
    } catch (...) {
      log::error(kPipelineLogTarget,
                 "History write failed: " + runtime::exception_text(std::current_exception()));
    }
    (void)sender.send(true);
  };
  HistoryWriteQueue& queue = history_write_queue();
  bool start = false;
  {
    std::lock_guard lock(queue.mutex);
    queue.jobs.push_back(std::move(job));
    // With A and B queued quickly, A reads false and starts the drain; B reads true and only
    // joins.
    start = !std::exchange(queue.draining, true);
  }
  if (start) {
    runtime::Runtime* current = runtime::Runtime::current();
    (current != nullptr ? *current : runtime::global()).post_blocking(drain_history_writes);
  }
  return std::move(receiver);
}

}  // namespace murmurpad::pipeline
