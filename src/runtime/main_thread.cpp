#include "runtime/main_thread.hpp"

#include <atomic>
#include <deque>
#include <thread>

namespace murmurpad::runtime {
namespace {

struct MainQueue {
  std::mutex mutex;
  std::deque<MainTask> tasks;
  MainWake wake;              // empty until a main thread is installed
  bool wake_pending = false;  // a wake was sent and its run_main_queue has not taken the queue
};

MainQueue& main_queue() {
  static MainQueue* queue = new MainQueue();  // never destroyed: posted to until the very end
  return *queue;
}

std::atomic<std::thread::id> main_thread_id{};

}  // namespace

bool install_main_thread(MainWake wake) {
  MainQueue& queue = main_queue();
  bool wake_now = false;
  {
    std::lock_guard lock(queue.mutex);
    if (queue.wake) return false;
    queue.wake = std::move(wake);
    main_thread_id.store(std::this_thread::get_id());
    if (!queue.tasks.empty()) {
      queue.wake_pending = true;
      wake_now = true;
    }
  }
  if (wake_now) queue.wake();
  return true;
}

void run_main_queue() {
  MainQueue& queue = main_queue();
  std::deque<MainTask> batch;
  {
    std::lock_guard lock(queue.mutex);
    batch.swap(queue.tasks);
    queue.wake_pending = false;
  }
  for (MainTask& task : batch) task();
}

bool on_main_thread() {
  return main_thread_id.load() == std::this_thread::get_id();
}

bool main_thread_installed() {
  return main_thread_id.load() != std::thread::id{};
}

void run_on_main(MainTask fn) {
  if (on_main_thread()) {
    fn();
    return;
  }
  MainQueue& queue = main_queue();
  bool wake_now = false;
  {
    std::lock_guard lock(queue.mutex);
    queue.tasks.push_back(std::move(fn));
    if (queue.wake && !queue.wake_pending) {
      queue.wake_pending = true;
      wake_now = true;
    }
  }
  // Outside the lock: the wake may take locks of the main loop.
  if (wake_now) queue.wake();
}

}  // namespace murmurpad::runtime
