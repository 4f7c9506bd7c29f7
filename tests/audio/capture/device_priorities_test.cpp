// Device ids, the device list and its priorities, and device_priorities.json: the golden file,
// the reader's refusals, and what loading and saving do with the file.
#include "audio/device_priorities.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "audio/audio_devices.hpp"
#include "log/log.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::audio {
namespace {

namespace fs = std::filesystem;
using core::DevicePriorityConfig;

// Runs names, device lists and configs through the functions that turn them into ids, rankings,
// JSON and a stored file. The list and JSON tests work on values built in place. The store tests
// also involve a process-wide config, reached through with_device_config, which outlives a single
// test, so a test that relies on its contents puts them there first. sample_config and kGolden are
// the same value as a struct and as text, and must be changed together.
TEST(DeviceId, FromName) {
  struct Case {
    std::string name;
    std::string id;
  };
  // The ASCII apostrophe is dropped but the typographic one stays, and a space becomes an
  // underscore while a tab is kept. Lowercasing reaches beyond ASCII, as É becomes é.
  for (const Case& c : {Case{"MacBook Pro Microphone", "macbook_pro_microphone"},
                        Case{"Anna's Mic", "annas_mic"}, Case{"Anna\u2019s Mic", "anna\u2019s_mic"},
                        Case{"ÉCOUTE\tMIC", "écoute\tmic"}, Case{"", ""}}) {
    EXPECT_EQ(device_id_from_name(c.name), c.id) << c.name;
  }
}

TEST(DeviceList, PseudoDeviceFirstAndActiveMarks) {
  const std::vector<std::string> present{"USB Mic", "Desk Mic"};
  // Without an open device nothing is active, although a default is named. The three entries are
  // the pseudo device and the two present ones.
  const std::vector<AudioDevice> closed = build_device_list(std::nullopt, "USB Mic", present);
  ASSERT_EQ(closed.size(), 3u);
  EXPECT_EQ(closed[0].id, "system_default");
  EXPECT_EQ(closed[0].name, "System Default Device");
  for (const AudioDevice& device : closed) EXPECT_FALSE(device.is_active);

  // The open device is also the default, so two entries are active at once: the pseudo device that
  // stands for the default, and the device itself.
  const std::vector<AudioDevice> open = build_device_list("USB Mic", "USB Mic", present);
  EXPECT_TRUE(open[0].is_active);
  EXPECT_TRUE(open[1].is_active);
  EXPECT_FALSE(open[2].is_active);
  EXPECT_EQ(open[1].id, "usb_mic");

  // Here the open device differs from the default, so the pseudo device loses its mark and only
  // the real entry carries one.
  const std::vector<AudioDevice> other = build_device_list("Desk Mic", "USB Mic", present);
  EXPECT_FALSE(other[0].is_active);
  EXPECT_TRUE(other[2].is_active);
}

TEST(DeviceList, PreferredDeviceByPriority) {
  const std::vector<AudioDevice> with_usb =
      build_device_list(std::nullopt, std::nullopt, std::vector<std::string>{"USB Mic"});
  const std::vector<AudioDevice> without_usb =
      build_device_list(std::nullopt, std::nullopt, std::vector<std::string>{"Desk Mic"});
  // The first ranked id found in the list wins. With "Desk Mic" alone present, usb_mic is skipped
  // and system_default is taken, since the pseudo device is listed whatever hardware is present.
  const std::vector<std::string> ranked{"usb_mic", "system_default"};
  EXPECT_EQ(pick_preferred_device(ranked, with_usb)->id, "usb_mic");
  EXPECT_EQ(pick_preferred_device(ranked, without_usb)->id, "system_default");
  EXPECT_EQ(pick_preferred_device(std::vector<std::string>{"system_default"}, with_usb)->id,
            "system_default");
  // The pseudo device is no implicit fallback: a ranking that names no listed device, or nothing
  // at all, gives no choice even though system_default is in the list.
  EXPECT_FALSE(pick_preferred_device(std::vector<std::string>{"gone"}, with_usb));
  EXPECT_FALSE(pick_preferred_device(std::vector<std::string>{}, with_usb));
}

TEST(DeviceList, KnownDevicesAreRecordedAndAbsentOnesDisconnected) {
  DevicePriorityConfig config = core::default_device_priority_config();
  // Both flags start as true, so the checks below can pass only if recording clears them for a
  // device that is absent from the list.
  config.known_devices["old_mic"] =
      AudioDevice{.id = "old_mic", .name = "Old Mic", .is_active = true, .is_connected = true};
  const std::vector<AudioDevice> listed = build_device_list(
      std::nullopt, std::nullopt, std::vector<std::string>{"Twin Mic", "Twin Mic"});
  ASSERT_EQ(listed.size(), 3u);
  // Ids come from names alone, so two devices with the same name stay two list entries but share
  // one id.
  EXPECT_EQ(listed[1].id, listed[2].id);
  record_known_devices(config, listed);
  // Known devices are keyed by id, so the twins fall together: system_default, twin_mic and
  // old_mic make three.
  EXPECT_EQ(config.known_devices.size(), 3u);
  EXPECT_TRUE(config.known_devices.at("twin_mic").is_connected);
  // An absent device keeps its entry and loses only its marks.
  EXPECT_FALSE(config.known_devices.at("old_mic").is_connected);
  EXPECT_FALSE(config.known_devices.at("old_mic").is_active);
  EXPECT_TRUE(config.known_devices.at("system_default").is_connected);
}

DevicePriorityConfig sample_config() {
  DevicePriorityConfig config;
  // The repeated id is deliberate: priorities are a plain list, and neither writing nor reading
  // may remove duplicates.
  config.device_priorities = {"usb_mic", "system_default", "usb_mic"};
  // The quotes need escaping in JSON and the ü must be written as it is. Active but not connected
  // is an odd pair of flags, which the file must carry without correcting it.
  config.known_devices["usb_mic"] = AudioDevice{.id = "usb_mic",
                                                .name = "USB \"Pro\" Mic ü",
                                                .is_system_default = false,
                                                .is_active = true,
                                                .is_connected = false};
  config.auto_switch_enabled = false;
  // The sum has nanosecond precision, so it converts to a time point only where system_clock ticks
  // that finely.
  config.last_updated = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000) +
                                                              std::chrono::nanoseconds(123456789));
  return config;
}

// The comparison is byte for byte: key order, the two-space indent and the lack of a newline at
// the end are all part of the format.
constexpr std::string_view kGolden = R"({
  "device_priorities": [
    "usb_mic",
    "system_default",
    "usb_mic"
  ],
  "known_devices": {
    "usb_mic": {
      "id": "usb_mic",
      "name": "USB \"Pro\" Mic ü",
      "is_system_default": false,
      "is_active": true,
      "is_connected": false
    }
  },
  "auto_switch_enabled": false,
  "last_updated": {
    "secs_since_epoch": 1700000000,
    "nanos_since_epoch": 123456789
  }
})";

TEST(DeviceConfigFile, GoldenTextAndRoundTrip) {
  Result<std::string> text = device_config_to_json(sample_config());
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, kGolden);
  // Parses the golden text and not the text just written, so a mistake shared by writer and reader
  // cannot cancel itself out.
  Result<DevicePriorityConfig> back = device_config_from_json(kGolden);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->device_priorities, sample_config().device_priorities);
  EXPECT_EQ(back->known_devices, sample_config().known_devices);
  EXPECT_EQ(back->last_updated, sample_config().last_updated);
  EXPECT_FALSE(back->auto_switch_enabled);

  DevicePriorityConfig empty = sample_config();
  empty.device_priorities.clear();
  empty.known_devices.clear();
  // Empty containers stay on one line as [] and {}, with no line break between the brackets.
  EXPECT_NE(
      device_config_to_json(empty)->find("\"device_priorities\": [],\n  \"known_devices\": {},"),
      std::string::npos);
  DevicePriorityConfig before_epoch = sample_config();
  // One second before the epoch has no form as a count of seconds since it, so writing fails with
  // an error and does not wrap or clamp.
  before_epoch.last_updated = std::chrono::system_clock::time_point(-std::chrono::seconds(1));
  EXPECT_EQ(device_config_to_json(before_epoch).error(),
            "Failed to serialize device config: SystemTime must be later than UNIX_EPOCH");
}

TEST(DeviceConfigFile, AcceptedForms) {
  // The positional forms, an extra top-level key, nanoseconds that carry, a repeated device key.
  Result<DevicePriorityConfig> positional = device_config_from_json(
      R"([["a"], {"a": ["a", "A", false, false, true]}, true, [5, 2000000001]])");
  // In the positional form the values follow the order of the fields in the golden text, for the
  // config, the device and the time alike.
  ASSERT_TRUE(positional) << positional.error();
  EXPECT_EQ(positional->known_devices.at("a").name, "A");
  // 2000000001 ns is 2 s and 1 ns; the whole seconds carry into the 5, which gives 7 s and 1 ns.
  EXPECT_EQ(positional->last_updated.time_since_epoch(),
            std::chrono::seconds(7) + std::chrono::nanoseconds(1));
  Result<DevicePriorityConfig> extra = device_config_from_json(
      R"({"device_priorities": [], "known_devices": {"k": {"id": "x", "name": "1", "is_system_default": false, "is_active": false, "is_connected": true, "note": 1}, "k": {"id": "y", "name": "2", "is_system_default": false, "is_active": false, "is_connected": true}}, "auto_switch_enabled": true, "last_updated": {"secs_since_epoch": 1, "nanos_since_epoch": 0}, "other": 3})");
  ASSERT_TRUE(extra) << extra.error();
  // The later of two equal device keys wins. The id inside an entry need not match its key, and
  // the unknown "note" in the first entry does no harm.
  EXPECT_EQ(extra->known_devices.at("k").id, "y");
}

TEST(DeviceConfigFile, RefusedForms) {
  // A good timestamp for the cases that test something else, so that each is refused for its own
  // defect.
  const std::string valid_time =
      R"("last_updated": {"secs_since_epoch": 1, "nanos_since_epoch": 0})";
  // In order: empty text, a missing field, text after the object, a repeated field, an unknown key
  // in the time, seconds beyond the clock's range, a device without is_system_default, and a
  // string in place of a list. Unknown keys are thus tolerated at the top level and in devices but
  // not in the time, and repeats among devices but not among fields.
  const std::vector<std::string> refused{
      "",
      R"({"device_priorities": [], "known_devices": {}, "auto_switch_enabled": true})",
      R"({"device_priorities": [], "known_devices": {}, "auto_switch_enabled": true, )" +
          valid_time + "} x",
      R"({"device_priorities": [], "device_priorities": [], "known_devices": {}, "auto_switch_enabled": true, )" +
          valid_time + "}",
      R"({"device_priorities": [], "known_devices": {}, "auto_switch_enabled": true, "last_updated": {"secs_since_epoch": 1, "nanos_since_epoch": 0, "x": 1}})",
      R"({"device_priorities": [], "known_devices": {}, "auto_switch_enabled": true, "last_updated": {"secs_since_epoch": 18446744073709551615, "nanos_since_epoch": 0}})",
      R"({"device_priorities": [], "known_devices": {"a": {"id": "a", "name": "A", "is_active": false, "is_connected": true}}, "auto_switch_enabled": true, )" +
          valid_time + "}",
      R"({"device_priorities": "a", "known_devices": {}, "auto_switch_enabled": true, )" +
          valid_time + "}",
  };
  for (const std::string& text : refused) {
    EXPECT_FALSE(device_config_from_json(text)) << text;
  }
}

class DeviceConfigStoreTest : public ::testing::Test {
 protected:
  // Must stay ahead of path, which is built from it: members are initialised in the order of their
  // declaration.
  testing::TempHome home;
  fs::path path = home.path() / kDevicePrioritiesFile;
};

TEST_F(DeviceConfigStoreTest, MissingFileGivesDefaultsAndNoFile) {
  // Fills the store with something other than the defaults, so that the reset done by the load can
  // be seen.
  with_device_config([](DevicePriorityConfig& config) { config = sample_config(); });
  Result<DevicePriorityConfig> loaded = load_device_priority_config(path);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->device_priorities, std::vector<std::string>{"system_default"});
  with_device_config([](const DevicePriorityConfig& config) {
    EXPECT_EQ(config.device_priorities, std::vector<std::string>{"system_default"});
  });
  // Loading only reads; the defaults reach the disk with a later save.
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(DeviceConfigStoreTest, SaveIsPrivateAndLoadsBack) {
  with_device_config([](DevicePriorityConfig& config) { config = sample_config(); });
  // The change does nothing, yet the config is written. With no file to start from, the update
  // saves what the store holds, whereas a load would have reset it to defaults.
  ASSERT_TRUE(update_device_priority_config(path, [](DevicePriorityConfig&) {}));
  EXPECT_EQ(testing::read_file(path), std::string(kGolden));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner
  // alone.
  EXPECT_EQ(info.st_mode & 0777, 0600);
  // Clears the store, so the sample priorities can come back only from the file.
  with_device_config(
      [](DevicePriorityConfig& config) { config = core::default_device_priority_config(); });
  ASSERT_TRUE(load_device_priority_config(path));
  with_device_config([](const DevicePriorityConfig& config) {
    EXPECT_EQ(config.device_priorities, sample_config().device_priorities);
  });
}

// The store holds what this process loaded; another process may have saved since.
TEST_F(DeviceConfigStoreTest, AChangeKeepsWhatAnotherProcessSaved) {
  with_device_config([](DevicePriorityConfig& config) { config = sample_config(); });
  DevicePriorityConfig elsewhere = core::default_device_priority_config();
  elsewhere.device_priorities = {"saved_elsewhere"};
  Result<std::string> text = device_config_to_json(elsewhere);
  ASSERT_TRUE(text) << text.error();
  testing::write_file(path, *text);

  // The change is applied to what the file holds, not to the stale store; otherwise the priorities
  // saved elsewhere would be overwritten by those of sample_config.
  ASSERT_TRUE(update_device_priority_config(
      path, [](DevicePriorityConfig& config) { config.auto_switch_enabled = false; }));
  Result<DevicePriorityConfig> stored = device_config_from_json(*testing::read_file(path));
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->device_priorities, std::vector<std::string>{"saved_elsewhere"});
  EXPECT_FALSE(stored->auto_switch_enabled);
  // The devices this process knows stay known.
  EXPECT_TRUE(stored->known_devices.contains("usb_mic"));
  // The merged result also replaces the store, so memory and file agree after the update.
  with_device_config([](const DevicePriorityConfig& config) {
    EXPECT_EQ(config.device_priorities, std::vector<std::string>{"saved_elsewhere"});
  });
}

TEST_F(DeviceConfigStoreTest, UnreadableFilesAreMovedAsideWithTheirWarning) {
  struct Case {
    std::string content;
    std::string warning;
  };
  // The first text is valid UTF-8 but not JSON. The second cannot be UTF-8 at all, as the bytes
  // 0xff and 0xfe never occur in it, and so gets the other warning.
  for (const Case& c : {Case{"{not json", "Device config JSON is invalid; using defaults"},
                        Case{"\xff\xfe", "Device config is not valid UTF-8; using defaults"}}) {
    testing::write_file(path, c.content);
    log::ScopedCapture logs;
    Result<DevicePriorityConfig> loaded = load_device_priority_config(path);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->device_priorities, std::vector<std::string>{"system_default"});
    EXPECT_TRUE(logs.contains(log::Level::warn, c.warning));
    EXPECT_FALSE(fs::exists(path));
    bool kept = false;
    for (const auto& entry : fs::directory_iterator(home.path())) {
      // The end of the new name is not fixed here, so the copy is found by its prefix and by its
      // unchanged content.
      if (entry.path().filename().string().starts_with("device_priorities.json.invalid-") &&
          testing::read_file(entry.path()) == c.content) {
        kept = true;
        fs::remove(entry.path());
      }
    }
    EXPECT_TRUE(kept) << c.warning;
  }
}

TEST_F(DeviceConfigStoreTest, ReadErrorKeepsTheStore) {
  // A directory in the file's place exists but cannot be read as a file, which gives a read error
  // and not the missing-file case.
  fs::create_directories(path);
  with_device_config([](DevicePriorityConfig& config) { config = sample_config(); });
  Result<DevicePriorityConfig> loaded = load_device_priority_config(path);
  // Missing or invalid content falls back to defaults, but a read error says nothing about the
  // content, so it is returned and the store stays as it was.
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().starts_with("Failed to read device config: ")) << loaded.error();
  with_device_config([](const DevicePriorityConfig& config) {
    EXPECT_EQ(config.device_priorities, sample_config().device_priorities);
  });
}

}  // namespace
}  // namespace murmurpad::audio
