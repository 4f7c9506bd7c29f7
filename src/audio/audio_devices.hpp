// The input devices: the ones present now (capture sources of the sound server, monitors of
// outputs left out), the pseudo device "system_default" that stands for the server's default
// source, the preferred device by the saved priorities, and the active marks.
//
// A device's name is the source's description; its id is built from the name by
// device_id_from_name. Enumeration records every present device in the store's known devices.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/device_preferences.hpp"
#include "runtime/result.hpp"

namespace murmurpad::audio {

using core::AudioDevice;

inline constexpr std::string_view kSystemDefaultDeviceName = "System Default Device";

// {"id", "name", "is_system_default", "is_active", "is_connected"}, in that order.
nlohmann::ordered_json device_to_json(const AudioDevice& device);

// Lower-cased (full Unicode mapping), every U+0020 turned into "_", every U+0027 removed:
// "Anna's Mic" -> "annas_mic". Other white space and apostrophes stay.
std::string device_id_from_name(std::string_view name);

// The list as enumeration answers it: the pseudo device first (active when the stream's device
// is the system default), then one entry per present device name in the given order (active when
// it is the stream's device). `active_name` is the open stream's device, none when it is closed.
std::vector<AudioDevice> build_device_list(const std::optional<std::string>& active_name,
                                           const std::optional<std::string>& default_name,
                                           std::span<const std::string> present_names);

// Records the listed devices (the pseudo device aside) in `known_devices`, and marks every known
// device that is not listed disconnected and inactive.
void record_known_devices(core::DevicePriorityConfig& config,
                          const std::vector<AudioDevice>& listed);

// The first listed, connected device whose id comes first in `priorities`; none when no id
// matches.
std::optional<AudioDevice> pick_preferred_device(std::span<const std::string> priorities,
                                                 const std::vector<AudioDevice>& listed);

// Lists the devices present now and records them as known. Never fails: without the device list
// (no sound server) the pseudo device stands alone, after the info log "Warning: Could not
// enumerate audio devices: <error>".
std::vector<AudioDevice> enumerate_input_devices();

// The device the capture stream should open, by the saved priorities; none when no ranked device
// is present.
Result<std::optional<AudioDevice>> preferred_input_device();

// Marks active exactly the known devices whose record id is `id`; in memory only.
void select_input_device(std::string_view id);

// The name of the server's default capture device, or none when it cannot be read or the default
// is no capture device.
std::optional<std::string> default_input_device_name();

// AUDIO_WAVEFORM_DEBUG is exactly "true", "TRUE", "yes", "YES" or "1"; read once.
bool waveform_debug_enabled();

}  // namespace murmurpad::audio
