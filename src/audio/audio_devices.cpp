/*
 * Lists the PulseAudio input sources as devices and keeps the stored device records in step with
 * what is connected. enumerate_input_devices gathers the active, default and present names,
 * build_device_list turns them into entries, and record_known_devices merges these into the
 * configuration. The choice of a preferred device starts from a fresh enumeration. Devices are
 * matched by an id derived from their description, so the same description has to be used wherever
 * a name is compared.
 */
#include "audio/audio_devices.hpp"

#include <algorithm>

#include "audio/device_priorities.hpp"
#include "audio/persistent_audio_manager.hpp"
#include "log/log.hpp"
#include "os/env.hpp"
#include "platform/linux/pulse/pulse_sources.hpp"
#include "unicode/text.hpp"

namespace murmurpad::audio {
namespace {

using core::DevicePriorityConfig;
namespace pulse = platform::pulse;

// Stands for whichever source is the system default. It is marked connected even when no source is
// present, so the list is never empty.
AudioDevice pseudo_device(bool active) {
  return AudioDevice{.id = std::string(core::kSystemDefaultDeviceId),
                     .name = std::string(kSystemDefaultDeviceName),
                     .is_system_default = true,
                     .is_active = active,
                     .is_connected = true};
}

}  // namespace

nlohmann::ordered_json device_to_json(const AudioDevice& device) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = device.id;
  out["name"] = device.name;
  out["is_system_default"] = device.is_system_default;
  out["is_active"] = device.is_active;
  out["is_connected"] = device.is_connected;
  return out;
}

// "Bob's USB Mic" becomes "bobs_usb_mic": lower case, spaces to underscores, apostrophes dropped.
// Stored priorities and known devices refer to these ids, so changing the rule would orphan them.
// Names that differ only in case or apostrophes share an id.
std::string device_id_from_name(std::string_view name) {
  std::string id;
  for (char c : unicode::to_lower(name)) {
    if (c == ' ') {
      id.push_back('_');
    } else if (c != '\'') {
      id.push_back(c);
    }
  }
  return id;
}

std::vector<AudioDevice> build_device_list(const std::optional<std::string>& active_name,
                                           const std::optional<std::string>& default_name,
                                           std::span<const std::string> present_names) {
  std::vector<AudioDevice> list;
  list.reserve(present_names.size() + 1);
  // The default entry is active when the stream's device is the system default. With "USB Mic" as
  // both, this entry and the "USB Mic" entry are both active; when either name is unknown, this
  // entry is not.
  list.push_back(pseudo_device(active_name && default_name && *active_name == *default_name));
  for (const std::string& name : present_names) {
    list.push_back(AudioDevice{.id = device_id_from_name(name),
                               .name = name,
                               .is_system_default = false,
                               .is_active = active_name && *active_name == name,
                               .is_connected = true});
  }
  return list;
}

// Present devices overwrite their stored record; absent ones stay on record but lose their active
// and connected marks, so a device unplugged for now is still known. The system default entry is
// not stored, as it is no device of its own.
void record_known_devices(DevicePriorityConfig& config, const std::vector<AudioDevice>& listed) {
  for (const AudioDevice& device : listed) {
    if (!device.is_system_default) config.known_devices[device.id] = device;
  }
  for (auto& [key, known] : config.known_devices) {
    const bool present = std::ranges::any_of(
        listed, [&](const AudioDevice& device) { return device.id == known.id; });
    if (!present) {
      known.is_active = false;
      known.is_connected = false;
    }
  }
}

// The outer loop runs over the priorities, so their order decides and not that of the list:
// priorities "a", "b" with "b", "a" listed give "a". Ids that are not listed are passed over, and
// nullopt means that none matched.
std::optional<AudioDevice> pick_preferred_device(std::span<const std::string> priorities,
                                                 const std::vector<AudioDevice>& listed) {
  for (const std::string& id : priorities) {
    for (const AudioDevice& device : listed) {
      if (device.id == id && device.is_connected) return device;
    }
  }
  return std::nullopt;
}

std::vector<AudioDevice> enumerate_input_devices() {
  std::optional<std::string> active_name;
  // Without an open capture stream the active name stays empty, so no entry is marked active.
  if (capture_stream_open()) active_name = active_input_device_name();
  const std::optional<std::string> default_name = default_input_device_name();
  std::vector<std::string> names;
  if (Result<std::vector<pulse::SourceInfo>> sources = pulse::input_sources(); sources) {
    for (pulse::SourceInfo& source : *sources) names.push_back(std::move(source.description));
  } else {
    // The listing goes on after a failure with the system default entry alone, and the known
    // devices are then recorded as disconnected.
    log::info(kDeviceManagerTarget,
              "Warning: Could not enumerate audio devices: " + sources.error());
  }
  std::vector<AudioDevice> list = build_device_list(active_name, default_name, names);
  with_device_config([&](DevicePriorityConfig& config) { record_known_devices(config, list); });
  return list;
}

Result<std::optional<AudioDevice>> preferred_input_device() {
  // The list is made before with_device_config is entered, because enumerating calls
  // with_device_config itself and would otherwise be nested inside it.
  const std::vector<AudioDevice> list = enumerate_input_devices();
  return with_device_config([&](const DevicePriorityConfig& config) {
    return pick_preferred_device(config.device_priorities, list);
  });
}

void select_input_device(std::string_view id) {
  with_device_config(
      [&](DevicePriorityConfig& config) { core::mark_active_device(config.known_devices, id); });
  log::info(kDeviceManagerTarget, "Selected audio device: " + std::string(id));
}

// A failed query and a missing default both give nullopt. The description is returned because
// enumerate_input_devices uses the same field for its names, which lets build_device_list compare
// them.
std::optional<std::string> default_input_device_name() {
  Result<std::optional<pulse::SourceInfo>> source = pulse::default_input_source();
  if (!source || !*source) return std::nullopt;
  return std::move((*source)->description);
}

bool waveform_debug_enabled() {
  // The variable is read on the first call and the answer kept, so later changes to the
  // environment have no effect. Only the listed spellings count: "True" or "on" leaves it
  // disabled.
  static const bool enabled = [] {
    const std::optional<std::string> value = os::env_utf8("AUDIO_WAVEFORM_DEBUG");
    return value && (*value == "true" || *value == "TRUE" || *value == "yes" || *value == "YES" ||
                     *value == "1");
  }();
  return enabled;
}

}  // namespace murmurpad::audio
