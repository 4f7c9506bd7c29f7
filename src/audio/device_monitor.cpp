#include "audio/device_monitor.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "audio/audio_devices.hpp"
#include "audio/persistent_audio_manager.hpp"
#include "log/log.hpp"
#include "platform/linux/pulse/pulse_connection.hpp"
#include "runtime/panic.hpp"

namespace murmurpad::audio {
namespace {

namespace pulse = platform::pulse;

using namespace std::chrono_literals;

// How often a monitor without a sound server tries to reach one again.
constexpr auto kRetryInterval = 2s;

// One running monitor. Its thread sleeps until the server tells of a change (a new default, a
// changed source) or its connection is lost, or the monitor stops; only while no server can be
// reached does it wake on its own, to connect again.
struct DeviceMonitor {
  std::mutex mutex;
  std::condition_variable woken;
  bool running = true;
  std::optional<std::string> last_default_name;
  // The connection the last read was made on. A look asks the server only when the server told
  // of a change since or the connection is not that one any more (lost, or made anew, with events
  // missed meanwhile).
  std::optional<std::uint64_t> read_on;
  std::atomic<bool> server_changed{false};
  std::uint64_t listener = 0;
  std::uint64_t loss_listener = 0;
  std::shared_ptr<AudioEventSink> event_sink;
  std::thread thread;

  // From the mainloop thread: a look is due.
  void wake() {
    {
      std::lock_guard lock(mutex);
      server_changed.store(true);
    }
    woken.notify_all();
  }
};

std::mutex g_monitor_mutex;
std::shared_ptr<DeviceMonitor> g_monitor;

// Reads the default device, noting the connection the read is made on.
std::optional<std::string> read_default_device(DeviceMonitor& monitor) {
  monitor.read_on = pulse::PulseConnection::instance().ready_connection();
  return default_input_device_name();
}

bool server_may_have_changed(DeviceMonitor& monitor) {
  if (monitor.server_changed.exchange(false)) return true;
  const std::optional<std::uint64_t> connection =
      pulse::PulseConnection::instance().ready_connection();
  return !connection || connection != monitor.read_on;
}

log::Field optional_field(std::string key, const std::optional<std::string>& value) {
  return {std::move(key), value.value_or("")};
}

// Reads the default device and makes the capture stream follow a change.
void follow_default_device(DeviceMonitor& monitor, const log::SpanRef& polling) {
  const std::optional<std::string> current = read_default_device(monitor);
  std::optional<std::string> previous;
  {
    std::lock_guard lock(monitor.mutex);
    if (current == monitor.last_default_name) return;
    previous = std::exchange(monitor.last_default_name, current);
  }
  log::info(kDeviceMonitorTarget, "default input device changed",
            {optional_field("old", previous), optional_field("new", current)}, polling);
  const log::SpanRef handling = log::make_span(log::Level::info, std::string(kDeviceMonitorTarget),
                                               "device_monitor.handle_device_change",
                                               {optional_field("device", current)}, polling);
  log::info(kDeviceMonitorTarget, "input device changed", {optional_field("device", current)},
            handling);
  const bool restart = handle_input_device_change();
  if (monitor.event_sink) {
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    payload["restart"] = restart;
    monitor.event_sink->emit("device-switched-successfully", payload);
  }
}

void run_device_monitor(std::shared_ptr<DeviceMonitor> monitor) {
  set_current_thread_name("device-monitor");
  const log::SpanRef polling =
      log::make_span(log::Level::info, std::string(kDeviceMonitorTarget),
                     "device_monitor.polling_loop", {{"mode", "platform_neutral"}});
  std::unique_lock lock(monitor->mutex);
  while (monitor->running) {
    lock.unlock();
    if (server_may_have_changed(*monitor)) follow_default_device(*monitor, polling);
    const std::optional<std::uint64_t> connection =
        pulse::PulseConnection::instance().ready_connection();
    lock.lock();
    if (connection && connection == monitor->read_on) {
      monitor->woken.wait(lock,
                          [&] { return !monitor->running || monitor->server_changed.load(); });
    } else {
      monitor->woken.wait_for(lock, kRetryInterval, [&] { return !monitor->running; });
    }
  }
}

}  // namespace

bool handle_input_device_change() {
  PersistentAudioManager& manager = persistent_audio_manager();
  if (manager.recording.load()) {
    abort_recording_for_device_change();
    manager.restart_pending.store(true);
    return true;
  }
  if (manager.stream_open.load()) release_persistent_audio_stream();
  return false;
}

void start_device_monitor(std::shared_ptr<AudioEventSink> event_sink) {
  std::lock_guard lock(g_monitor_mutex);
  if (g_monitor) {
    bool running = false;
    {
      std::lock_guard monitor_lock(g_monitor->mutex);
      running = g_monitor->running;
    }
    if (running) return;
    if (g_monitor->thread.joinable()) g_monitor->thread.join();
  }
  auto monitor = std::make_shared<DeviceMonitor>();
  // Listening before the first read, so that no change falls between the two.
  monitor->listener = pulse::PulseConnection::instance().add_listener(
      static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER |
                                          PA_SUBSCRIPTION_MASK_SOURCE),
      [weak = std::weak_ptr<DeviceMonitor>(monitor)](pa_subscription_event_type_t, std::uint32_t) {
        if (std::shared_ptr<DeviceMonitor> alive = weak.lock()) alive->wake();
      });
  monitor->loss_listener = pulse::PulseConnection::instance().add_loss_listener(
      [weak = std::weak_ptr<DeviceMonitor>(monitor)] {
        if (std::shared_ptr<DeviceMonitor> alive = weak.lock()) alive->wake();
      });
  monitor->last_default_name = read_default_device(*monitor);
  monitor->event_sink = std::move(event_sink);
  monitor->thread = std::thread(&run_device_monitor, monitor);
  g_monitor = std::move(monitor);
}

void stop_device_monitor() {
  std::lock_guard lock(g_monitor_mutex);
  if (!g_monitor) return;
  {
    std::lock_guard monitor_lock(g_monitor->mutex);
    g_monitor->running = false;
  }
  g_monitor->woken.notify_all();
  if (g_monitor->thread.joinable()) g_monitor->thread.join();
  pulse::PulseConnection::instance().remove_listener(g_monitor->listener);
  pulse::PulseConnection::instance().remove_listener(g_monitor->loss_listener);
}

bool device_monitor_running() {
  std::lock_guard lock(g_monitor_mutex);
  if (!g_monitor) return false;
  std::lock_guard monitor_lock(g_monitor->mutex);
  return g_monitor->running;
}

boost::asio::awaitable<std::string> apply_input_device_change() {
  if (handle_input_device_change()) co_return "设备已变化，录音已安全停止";
  co_return "设备已更新，麦克风已释放，下次录音将使用新设备";
}

}  // namespace murmurpad::audio
