/*
 * Runs asynchronous handlers on worker threads driving one io_context, and blocking functions on a
 * separate set of threads attached to a pool. Each thread records its Runtime in a thread-local,
 * which current_executor() uses to stay on the same runtime and shutdown() uses to refuse a call
 * that would join its own thread. Outside such threads, work goes to the lazily created global
 * runtime.
 */
#include "runtime/runtime.hpp"

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "runtime/exception_text.hpp"
#include "runtime/panic.hpp"

namespace murmurpad::runtime {
namespace {

thread_local Runtime* t_runtime = nullptr;
thread_local bool t_worker = false;
// The process-wide runtime once global() has made it.
std::atomic<Runtime*> g_global{nullptr};

// hardware_concurrency() may return 0 when the count is unknown, so at least 1 is reported.
std::size_t hardware_threads() {
  return std::max(1U, std::thread::hardware_concurrency());
}

// Call only from inside a catch block, where current_exception() is set.
void report_escaped_exception(std::string_view where) {
  const std::string text = exception_text(std::current_exception());
  std::fprintf(stderr, "%.*s: uncaught exception: %s\n", static_cast<int>(where.size()),
               where.data(), text.c_str());
}

}  // namespace

struct Runtime::Impl {
  explicit Impl(std::size_t worker_count) : io(static_cast<int>(worker_count)) {}

  asio::io_context io;
  // Keeps io.run() from returning while there is no work; without it idle workers would exit.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keep_running{
      io.get_executor()};
  // No threads of its own: ours attach to it, so they carry our thread names.
  asio::thread_pool blocking{0};
  std::vector<std::thread> workers;
  std::vector<std::thread> blocking_threads;
  std::mutex mutex;
  bool shut_down = false;
};

Runtime::Runtime(RuntimeOptions options) {
  // Zero selects a default: 1 hardware thread gives 2 workers and 8 blocking threads, 8 give 8 and
  // 16.
  const std::size_t workers = options.worker_threads > 0
                                  ? options.worker_threads
                                  : std::max<std::size_t>(2, hardware_threads());
  const std::size_t blocking = options.blocking_threads > 0
                                   ? options.blocking_threads
                                   : std::max<std::size_t>(8, 2 * hardware_threads());
  // Must exist before the first thread starts, because the thread bodies use impl_.
  impl_ = std::make_unique<Impl>(workers);
  for (std::size_t i = 0; i < workers; ++i) {
    impl_->workers.emplace_back([this, name = options.worker_name] {
      set_current_thread_name(name);
      t_runtime = this;
      t_worker = true;
      // Tasks catch their own exceptions; this only sees raw handlers posted by hand.
      for (;;) {
        // An exception from a handler leaves run() but does not stop the context, so the loop
        // calls it again; a normal return ends the worker.
        try {
          impl_->io.run();
          return;
        } catch (...) {
          report_escaped_exception("runtime worker");
        }
      }
    });
  }
  for (std::size_t i = 0; i < blocking; ++i) {
    impl_->blocking_threads.emplace_back([this, name = options.blocking_name] {
      set_current_thread_name(name);
      t_runtime = this;
      impl_->blocking.attach();
    });
  }
}

Runtime::~Runtime() {
  shutdown();
}

asio::any_io_executor Runtime::executor() const {
  return impl_->io.get_executor();
}

std::size_t Runtime::worker_threads() const {
  return impl_->workers.size();
}

void Runtime::shutdown() {
  if (t_runtime == this) panic("a runtime cannot be shut down from one of its own threads");
  {
    std::lock_guard lock(impl_->mutex);
    // Makes shutdown idempotent, so the destructor can follow an explicit call; the threads are
    // joined once.
    if (impl_->shut_down) return;
    impl_->shut_down = true;
  }
  impl_->keep_running.reset();
  // Handlers still queued are abandoned; one already running finishes before its worker is joined.
  impl_->io.stop();
  for (auto& worker : impl_->workers) worker.join();
  impl_->blocking.stop();
  for (auto& thread : impl_->blocking_threads) thread.join();
}

void Runtime::post_blocking(std::move_only_function<void()> fn) {
  asio::post(impl_->blocking, [fn = std::move(fn)]() mutable {
    // Caught here so that an exception cannot leave attach() and terminate the process.
    try {
      fn();
    } catch (...) {
      report_escaped_exception("blocking pool");
    }
  });
}

Runtime* Runtime::current() {
  return t_runtime;
}

bool Runtime::on_worker_thread() {
  return t_worker;
}

Runtime& global() {
  static Runtime* const instance = [] {
    // Never deleted, so the reference stays usable during static destruction.
    auto* created = new Runtime();
    g_global.store(created, std::memory_order_release);
    return created;
  }();
  return *instance;
}

void shutdown_global_runtime() {
  // Reads the published pointer instead of calling global(), which would start a runtime just to
  // stop it.
  if (Runtime* runtime = g_global.load(std::memory_order_acquire)) runtime->shutdown();
}

asio::any_io_executor current_executor() {
  Runtime* runtime = Runtime::current();
  return (runtime != nullptr ? *runtime : global()).executor();
}

}  // namespace murmurpad::runtime
