#include "input/listener_watchdog.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "input/key_listener.hpp"
#include "input/key_listener_log.hpp"
#include "input/trigger_log.hpp"
#include "log/log.hpp"
#include "runtime/panic.hpp"

namespace murmurpad::input {
namespace {

constexpr std::uint64_t kSilenceLimitMs = 10000;
constexpr auto kCheckInterval = std::chrono::seconds(5);

// The checking thread. Its owner is a static object made when the watchdog starts, after the
// process-wide slots a check reads (the manager, the listener facility): at exit it is destroyed
// before them, and it stops and joins the thread, so no check runs on a destroyed slot.
class WatchdogThread {
 public:
  WatchdogThread() : thread_([this] { run(); }) {}
  ~WatchdogThread() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stop_.notify_all();
    thread_.join();
  }
  WatchdogThread(const WatchdogThread&) = delete;
  WatchdogThread& operator=(const WatchdogThread&) = delete;

 private:
  void run() {
    set_current_thread_name("input-watchdog");
    log::info(kKeyListenerTarget, "🐕 [Watchdog] Listener health monitor started");
    std::unique_lock lock(mutex_);
    while (!stop_.wait_for(lock, kCheckInterval, [this] { return stopping_; })) {
      lock.unlock();
      std::shared_ptr<TriggerManager> manager = trigger_manager();
      listener_watchdog_check(manager.get(), key_listener_facility(), runtime::real_clock().now());
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once the rest is there
};

}  // namespace

bool listener_watchdog_check(TriggerManager* manager, KeyListenerFacility& facility,
                             runtime::Clock::SteadyTime now) {
  if (!manager || !manager->key_listener_running()) return false;
  std::optional<runtime::Clock::SteadyTime> last = last_listener_event();
  if (!last) return false;
  const std::uint64_t elapsed = elapsed_ms(*last, now);
  std::optional<ModifierFlags> flags = facility.physical_modifiers();
  const bool held = flags && (flags->shift || flags->control || flags->option || flags->command);
  if (!held || elapsed <= kSilenceLimitMs) return false;
  log::warn(kKeyListenerTarget,
            "🐕 [Watchdog] Detected potential XInput2 listener failure: modifier pressed but no "
            "events for " +
                std::to_string(elapsed) + "ms - restarting listener");
  manager->restart_key_listener();
  return true;
}

void start_listener_watchdog() {
  static WatchdogThread watchdog;
}

}  // namespace murmurpad::input
