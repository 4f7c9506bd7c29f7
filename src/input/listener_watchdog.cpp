#include "input/listener_watchdog.hpp"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "input/key_listener.hpp"
#include "input/key_listener_log.hpp"
#include "input/trigger_log.hpp"
#include "log/log.hpp"

namespace murmurpad::input {
namespace {

constexpr std::uint64_t kSilenceLimitMs = 10000;
constexpr auto kCheckInterval = std::chrono::seconds(5);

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
            "🐕 [Watchdog] Detected potential CGEventTap failure: modifier pressed but no events "
            "for " +
                std::to_string(elapsed) + "ms - restarting listener");
  manager->restart_key_listener();
  return true;
}

void start_listener_watchdog() {
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return;
  std::thread([] {
    log::info(kKeyListenerTarget, "🐕 [Watchdog] Listener health monitor started");
    while (true) {
      std::this_thread::sleep_for(kCheckInterval);
      std::shared_ptr<TriggerManager> manager = trigger_manager();
      listener_watchdog_check(manager.get(), key_listener_facility(), runtime::real_clock().now());
    }
  }).detach();
}

}  // namespace murmurpad::input
