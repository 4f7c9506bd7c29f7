// The asynchronous runtime: one io_context run by a set of worker threads, plus a separate pool of
// threads for blocking work (file I/O under locks, child processes, sound-server round trips).
// The process-wide instance is created on first use; private instances serve tests and the
// single-threaded runtime of the shut-down thread.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace murmurpad::runtime {

namespace asio = boost::asio;

struct RuntimeOptions {
  // 0 chooses max(2, hardware threads).
  std::size_t worker_threads = 0;
  // 0 chooses max(8, 2 x hardware threads).
  std::size_t blocking_threads = 0;
  std::string worker_name = "runtime-worker";
  std::string blocking_name = "blocking-worker";
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  // Shuts down first.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::any_io_executor executor() const;
  std::size_t worker_threads() const;

  // Stops the workers and the blocking pool and joins their threads. Blocking functions that are
  // running are waited for; tasks that are parked or queued never run again and are destroyed
  // with the runtime. Safe to call more than once; must not be called from the runtime's own
  // threads (that is a panic: a thread cannot join itself).
  void shutdown();

  // Queues `fn` on the blocking pool. An exception escaping it is reported on standard error.
  void post_blocking(std::move_only_function<void()> fn);

  // The runtime owning the calling thread (a worker or a blocking thread), or null.
  static Runtime* current();
  // Whether the calling thread is a worker of some runtime (where blocking waits are forbidden).
  static bool on_worker_thread();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The process-wide runtime, created on first use by any thread. It is never destroyed; the
// application calls shutdown() on it when it exits.
Runtime& global();

// Shuts the process-wide runtime down if it was ever created (and creates none). A program that
// returns from main calls it first: the static objects are destroyed after main, and a worker
// still running a task would touch them.
void shutdown_global_runtime();

// Where tasks started without an explicit executor go: the calling thread's runtime, else the
// process-wide one.
asio::any_io_executor current_executor();

}  // namespace murmurpad::runtime
