/*
 * Builds the starting device preferences and sets the active flags in a map of devices, working on
 * plain values without files or locks.
 */
#include "core/device_preferences.hpp"

namespace murmurpad::core {

DevicePriorityConfig default_device_priority_config() {
  const std::string id(kSystemDefaultDeviceId);
  DevicePriorityConfig config;
  config.device_priorities = {id};
  // Map key and record id get the same text, as mark_active_device compares the record's id.
  config.known_devices[id] = AudioDevice{.id = id,
                                         .name = "System Default Device",
                                         .is_system_default = true,
                                         .is_active = false,
                                         .is_connected = true};
  config.auto_switch_enabled = true;
  config.last_updated = std::chrono::system_clock::now();
  return config;
}

// An id that no record carries leaves all devices inactive.
void mark_active_device(std::map<std::string, AudioDevice>& known_devices, std::string_view id) {
  for (auto& [key, device] : known_devices) device.is_active = device.id == id;
}

}  // namespace murmurpad::core
