/*
 * Checks the default device priority configuration and the marking of the active device. The
 * default must hold the system default device alone. For marking, each case takes a fresh sample
 * map, marks one id in place and compares the active flags of all entries.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "core/device_preferences.hpp"

namespace murmurpad::core {
namespace {

TEST(DevicePreferencesTest, DefaultHoldsOnlyTheConnectedInactiveSystemDefault) {
  // Clock readings on both sides of the call bracket last_updated, so no fixed time is needed.
  const auto before = std::chrono::system_clock::now();
  const DevicePriorityConfig config = default_device_priority_config();
  const auto after = std::chrono::system_clock::now();

  EXPECT_EQ(config.device_priorities, std::vector<std::string>{"system_default"});
  ASSERT_EQ(config.known_devices.size(), 1U);
  const AudioDevice expected{.id = "system_default",
                             .name = "System Default Device",
                             .is_system_default = true,
                             .is_active = false,
                             .is_connected = true};
  EXPECT_EQ(config.known_devices.at("system_default"), expected);
  EXPECT_TRUE(config.auto_switch_enabled);
  EXPECT_GE(config.last_updated, before);
  EXPECT_LE(config.last_updated, after);
}

// The USB microphone starts out active, so marking anything else must also clear a flag, not just
// set one.
std::map<std::string, AudioDevice> sample_devices() {
  return {
      {"system_default",
       {.id = "system_default", .name = "System Default Device", .is_system_default = true}},
      {"usb_mic", {.id = "usb_mic", .name = "USB Mic", .is_active = true, .is_connected = true}},
      // Hand-edited entry: the key differs from the record's id, and the name looks like an id.
      {"headset", {.id = "headset_2", .name = "usb_mic", .is_connected = true}},
  };
}

// Reduces the map to key and flag, so one comparison covers every entry and also notices a lost or
// added key.
std::map<std::string, bool> active_flags(const std::map<std::string, AudioDevice>& devices) {
  std::map<std::string, bool> flags;
  for (const auto& [key, device] : devices) flags[key] = device.is_active;
  return flags;
}

TEST(DevicePreferencesTest, MarkingComparesTheRecordIdExactly) {
  struct Case {
    std::string id;
    std::map<std::string, bool> expected;
  };
  // Marking "headset_2" sets the entry stored under "headset", because the record's id decides. An
  // id that matches nothing, including the empty one, still clears usb_mic and leaves no device
  // active.
  const Case cases[] = {
      {"usb_mic", {{"system_default", false}, {"usb_mic", true}, {"headset", false}}},
      {"headset_2", {{"system_default", false}, {"usb_mic", false}, {"headset", true}}},
      // The map key and the display name do not count, nor does another case.
      {"headset", {{"system_default", false}, {"usb_mic", false}, {"headset", false}}},
      {"USB_MIC", {{"system_default", false}, {"usb_mic", false}, {"headset", false}}},
      {"", {{"system_default", false}, {"usb_mic", false}, {"headset", false}}},
  };
  for (const Case& c : cases) {
    auto devices = sample_devices();
    mark_active_device(devices, c.id);
    EXPECT_EQ(active_flags(devices), c.expected) << "id: '" << c.id << "'";
    // Marking may change only the active flag; entries, names and connection state stay as they
    // were.
    EXPECT_EQ(devices.size(), 3U);
    EXPECT_EQ(devices.at("usb_mic").name, "USB Mic");
    EXPECT_TRUE(devices.at("usb_mic").is_connected);
  }
}

}  // namespace
}  // namespace murmurpad::core
