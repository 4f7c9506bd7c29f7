/*
 * Hands log lines from the threads that log to one writer thread, in batches. Both sides share one
 * mutex, but the writer swaps out the whole queue, so output runs without holding it. Closing
 * refuses new lines, yet take_all still delivers those already queued before it answers false.
 */
#include "log/log_writer.hpp"

#include "runtime/panic.hpp"

namespace murmurpad::log {

bool LineQueue::try_push(std::string line) {
  {
    std::lock_guard lock(mutex_);
    if (closed_ || lines_.size() >= capacity_) return false;
    lines_.push_back(std::move(line));
  }
  ready_.notify_one();
  return true;
}

bool LineQueue::take_all(std::deque<std::string>& lines) {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return closed_ || !lines_.empty(); });
  if (lines_.empty()) return false;
  // The caller's deque must come in empty, because its old content becomes the new queue.
  lines.swap(lines_);
  return true;
}

void LineQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

WriterGuard::WriterGuard(std::shared_ptr<LineQueue> queue, std::unique_ptr<LineOutput> output)
    : queue_(std::move(queue)) {
  thread_ = std::thread([queue = queue_, output = std::move(output)] {
    set_current_thread_name("log-writer");
    std::deque<std::string> batch;
    while (queue->take_all(batch)) {
      for (const auto& line : batch) output->write_line(line);
      batch.clear();
      // Flushed after every batch, so an idle writer leaves nothing unwritten.
      output->flush();
    }
  });
}

WriterGuard::~WriterGuard() {
  // Closing comes first: without it the thread would wait for lines forever and the join would
  // never return.
  queue_->close();
  thread_.join();
}

}  // namespace murmurpad::log
