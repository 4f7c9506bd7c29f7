// The saved input-device preferences: the process-wide store and its mirror on disk,
// device_priorities.json in the settings directory.
//
// The file is one JSON object: "device_priorities" (ids, most preferred first), "known_devices"
// (every device ever seen, by id), "auto_switch_enabled" and "last_updated" ({"secs_since_epoch",
// "nanos_since_epoch"}). All four keys are required; the positional (array) form of the record,
// of a device and of the time is read too. Writes are atomic and owner-only; a file that cannot
// be read is moved aside before the defaults replace it.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "core/device_preferences.hpp"
#include "runtime/result.hpp"

namespace murmurpad::audio {

inline constexpr std::string_view kDeviceManagerTarget = "murmurpad_audio::audio_device_manager";
inline constexpr std::string_view kDevicePrioritiesFile = "device_priorities.json";

// The pretty-printed file text of a configuration. Fails only for a time before the epoch:
// "Failed to serialize device config: SystemTime must be later than UNIX_EPOCH".
Result<std::string> device_config_to_json(const core::DevicePriorityConfig& config);
// The configuration of a file text, or the reader's message.
Result<core::DevicePriorityConfig> device_config_from_json(std::string_view text);

// The one process-wide configuration, built from the defaults on first use.
struct DeviceConfigStore {
  std::mutex mutex;
  core::DevicePriorityConfig config = core::default_device_priority_config();
};
DeviceConfigStore& device_config_store();

// Runs `body` with the store locked. Keep it short: it must not wait for the sound server.
template <class Body>
auto with_device_config(Body&& body) {
  DeviceConfigStore& store = device_config_store();
  std::lock_guard lock(store.mutex);
  return std::forward<Body>(body)(store.config);
}

// Loads the file into the store and answers what was installed. A missing file gives the
// defaults silently; a file that is not UTF-8 or not valid gives the defaults with a warning
// ("Device config is not valid UTF-8; using defaults" / "Device config JSON is invalid; using
// defaults") and is moved aside. Other read errors: "Failed to read device config: <cause>", and
// the store keeps its content.
Result<core::DevicePriorityConfig> load_device_priority_config(const std::filesystem::path& path);

// One change of the store and the file under a single hold of the file's lock: the stored
// priorities and switch (as another process may have saved them meanwhile) replace the store's,
// whose known devices join the stored ones, then `change` edits the store and the store is
// written. A missing or unusable file leaves the store as it is. Failures: "Failed to serialize
// device config: <reason>", "Failed to write device config: <cause>" and those of the lock.
Result<> update_device_priority_config(
    const std::filesystem::path& path,
    const std::function<void(core::DevicePriorityConfig&)>& change);

// Loads the file, then enumerates the devices so the present ones are known. Nothing is saved.
Result<> init_audio_device_manager(const std::filesystem::path& path);

}  // namespace murmurpad::audio
