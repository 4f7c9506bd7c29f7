// The non-blocking log writer: lines wait in a bounded queue that one dedicated thread drains into
// a LineOutput. A full queue drops new lines, so a thread that logs never waits for file I/O.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "log/line_output.hpp"

namespace murmurpad::log {

inline constexpr std::size_t kLogQueueCapacity = 128'000;

class LineQueue {
 public:
  explicit LineQueue(std::size_t capacity = kLogQueueCapacity) : capacity_(capacity) {}

  // Queues the line unless the queue is full or closed; false when the line was dropped.
  bool try_push(std::string line);

  // For the writer thread: waits until lines are queued or the queue is closed, then takes them
  // all. False once the queue is closed and empty.
  bool take_all(std::deque<std::string>& lines);

  void close();

 private:
  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> lines_;
  bool closed_ = false;
};

// Owns the writer thread. Destroying the guard closes the queue; the thread writes out every
// line still queued, flushes the output and stops.
class WriterGuard {
 public:
  WriterGuard(std::shared_ptr<LineQueue> queue, std::unique_ptr<LineOutput> output);
  ~WriterGuard();
  WriterGuard(const WriterGuard&) = delete;
  WriterGuard& operator=(const WriterGuard&) = delete;

 private:
  std::shared_ptr<LineQueue> queue_;
  std::thread thread_;
};

}  // namespace murmurpad::log
