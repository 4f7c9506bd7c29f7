// The saved input-device preferences and their device records. The audio module reads, writes
// and serialises them (device_priorities.json); the default value and the marking of the active
// device live here with the other shared types.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace murmurpad::core {

// The pseudo-device that stands for whatever input device the system currently uses by default.
inline constexpr std::string_view kSystemDefaultDeviceId = "system_default";

struct AudioDevice {
  std::string id;
  std::string name;
  bool is_system_default = false;
  bool is_active = false;
  bool is_connected = false;

  bool operator==(const AudioDevice&) const = default;
};

struct DevicePriorityConfig {
  std::vector<std::string> device_priorities;        // device ids, most preferred first
  std::map<std::string, AudioDevice> known_devices;  // keyed by device id
  bool auto_switch_enabled = true;
  std::chrono::system_clock::time_point last_updated;
};

// The preferences used when none are saved: only the system default pseudo-device, connected but
// not active, auto-switching on, last_updated now.
DevicePriorityConfig default_device_priority_config();

// Marks active exactly the devices whose record id equals `id` byte for byte (the map key and the
// display name are not compared); every other device becomes inactive.
void mark_active_device(std::map<std::string, AudioDevice>& known_devices, std::string_view id);

}  // namespace murmurpad::core
