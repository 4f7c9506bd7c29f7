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

namespace murmurpad::audio {
namespace {

using namespace std::chrono_literals;

constexpr auto kPollInterval = 2s;

// One running monitor. Its stop wakes the thread at once instead of waiting out the poll.
struct DeviceMonitor {
  std::mutex mutex;
  std::condition_variable stopped;
  bool running = true;
  std::optional<std::string> last_default_name;
  std::shared_ptr<AudioEventSink> event_sink;
  std::thread thread;
};

std::mutex g_monitor_mutex;
std::shared_ptr<DeviceMonitor> g_monitor;

log::Field optional_field(std::string key, const std::optional<std::string>& value) {
  return {std::move(key), value.value_or("")};
}

void run_device_monitor(std::shared_ptr<DeviceMonitor> monitor) {
  const log::SpanRef polling =
      log::make_span(log::Level::info, std::string(kDeviceMonitorTarget),
                     "device_monitor.polling_loop", {{"mode", "platform_neutral"}});
  std::unique_lock lock(monitor->mutex);
  while (monitor->running) {
    lock.unlock();
    const std::optional<std::string> current = default_input_device_name();
    lock.lock();
    const bool changed = current != monitor->last_default_name;
    const std::optional<std::string> previous = monitor->last_default_name;
    monitor->last_default_name = current;
    lock.unlock();
    if (changed) {
      log::info(kDeviceMonitorTarget, "default input device changed",
                {optional_field("old", previous), optional_field("new", current)}, polling);
      const log::SpanRef handling = log::make_span(
          log::Level::info, std::string(kDeviceMonitorTarget),
          "device_monitor.handle_device_change", {optional_field("device", current)}, polling);
      log::info(kDeviceMonitorTarget, "input device changed", {optional_field("device", current)},
                handling);
      const bool restart = handle_input_device_change();
      if (monitor->event_sink) {
        nlohmann::ordered_json payload = nlohmann::ordered_json::object();
        payload["restart"] = restart;
        monitor->event_sink->emit("device-switched-successfully", payload);
      }
    }
    lock.lock();
    monitor->stopped.wait_for(lock, kPollInterval, [&] { return !monitor->running; });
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
  monitor->last_default_name = default_input_device_name();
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
  g_monitor->stopped.notify_all();
  if (g_monitor->thread.joinable()) g_monitor->thread.join();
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
