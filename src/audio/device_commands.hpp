// The front-end commands of the microphones and of the device monitor: listing and ranking the
// devices, choosing one, the auto-switch preference, the last chosen input device
// (last_input_device.txt), and starting, restarting and asking the monitor.
#pragma once

namespace murmurpad::audio {

// Registers the bodies of the device and device-monitor commands with the dispatcher.
void register_device_commands();

}  // namespace murmurpad::audio
