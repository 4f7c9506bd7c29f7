/*
 * Converts the saved input-device preferences to and from JSON text and keeps the process-wide
 * store and its file in step. File text is decoded into the Stored wrappers, whose contents are
 * then moved out as the plain core types. Loading reads the file under its lock, releases that
 * lock and only then installs the result in the store. An update holds the file's lock on the
 * outside and the store's mutex on the inside from the merge to the write, so code that needs both
 * has to take them in that order.
 */
#include "audio/device_priorities.hpp"

#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <vector>

#include "audio/audio_devices.hpp"
#include "core/settings_text.hpp"
#include "json/strict_reader.hpp"
#include "json/writer.hpp"
#include "log/log.hpp"
#include "os/atomic_file.hpp"
#include "os/file_lock.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::audio {
namespace {

namespace fs = std::filesystem;
using core::AudioDevice;
using core::DevicePriorityConfig;

constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;

// The file's forms of the records, so the reader finds their decode_json by their namespace.
struct StoredDevice {
  AudioDevice device;
};
struct StoredTime {
  std::chrono::system_clock::time_point time;
};
struct StoredConfig {
  DevicePriorityConfig config;
};

// The field calls hand back plain values even when a member is missing or has the wrong type; the
// failure comes out of finish, so a device counts as read only once finish has succeeded.
Result<StoredDevice> decode_json(const json::Value& value, json::As<StoredDevice>) {
  json::Record record(value, "AudioDevice");
  AudioDevice device{.id = record.field<std::string>("id"),
                     .name = record.field<std::string>("name"),
                     .is_system_default = record.field<bool>("is_system_default"),
                     .is_active = record.field<bool>("is_active"),
                     .is_connected = record.field<bool>("is_connected")};
  return record.finish(StoredDevice{std::move(device)});
}

Result<StoredTime> decode_json(const json::Value& value, json::As<StoredTime>) {
  // Of the three records only this one sets refuse_unknown_members.
  json::Record record(value, "SystemTime", {.refuse_unknown_members = true});
  const auto secs = record.field<std::uint64_t>("secs_since_epoch");
  const auto nanos = record.field<std::uint32_t>("nanos_since_epoch");
  // Finishing with an empty time first returns any field error before secs and nanos enter the
  // arithmetic; the real time is filled in at the end.
  Result<StoredTime> checked = record.finish(StoredTime{});
  if (!checked) return checked;
  // Nanoseconds of a billion or more carry into the seconds; the sum must fit the clock.
  constexpr std::uint64_t kMaxSeconds =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / kNanosPerSecond - 1;
  // With secs 10 and nanos 2,500,000,000, whole is 2 and the result is 12.5 seconds. A 32-bit
  // nanos makes whole 4 at most, so the subtraction below cannot wrap, whereas adding whole to a
  // huge secs could. The one second taken off kMaxSeconds leaves room for the remaining
  // nanoseconds.
  const std::uint64_t whole = nanos / kNanosPerSecond;
  if (secs > kMaxSeconds - whole) return fail(value.error("overflow deserializing SystemTime"));
  const auto since_epoch =
      std::chrono::seconds(secs + whole) + std::chrono::nanoseconds(nanos % kNanosPerSecond);
  // The cast is needed where the system clock ticks more coarsely than a nanosecond; the finer
  // part is cut off there.
  checked->time = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
  return checked;
}

Result<StoredConfig> decode_json(const json::Value& value, json::As<StoredConfig>) {
  json::Record record(value, "DevicePriorityConfig");
  DevicePriorityConfig config;
  config.device_priorities = record.field<std::vector<std::string>>("device_priorities");
  for (auto& [key, stored] : record.field<std::map<std::string, StoredDevice>>("known_devices")) {
    config.known_devices.emplace(key, std::move(stored.device));
  }
  config.auto_switch_enabled = record.field<bool>("auto_switch_enabled");
  config.last_updated = record.field<StoredTime>("last_updated").time;
  return record.finish(StoredConfig{std::move(config)});
}

void warn_invalid(std::string message, const fs::path& path, std::string error) {
  log::warn(kDeviceManagerTarget, std::move(message),
            {{"path", path.string()}, {"error", std::move(error)}});
}

// The unreadable file would be lost at the next save; keep it for the user.
void keep_unreadable_file(const fs::path& path) {
  // Runs after read_config_file has let go of the file's lock, unlike the move in stored_config,
  // which happens under it. A failed move is only logged, so loading still goes on with the
  // defaults.
  if (Result<fs::path> moved = core::move_aside_invalid(path); !moved) {
    log::warn(kDeviceManagerTarget, "Failed to move the invalid device config aside",
              {{"path", path.string()}, {"error", moved.error()}});
  }
}

// The configuration stored in the file, or none when there is no usable file: one that is there
// but cannot be used (a folder, unreadable, not UTF-8, not a configuration) is moved aside first,
// so the save that follows does not write over it. The caller holds the file's lock.
std::optional<DevicePriorityConfig> stored_config(const fs::path& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone counts as present and
  // goes on to the read instead of being taken for a missing file.
  if (!fs::exists(fs::symlink_status(path, ec))) return std::nullopt;
  // Starting as a failure lets a folder skip both the read and the decoding and fall through to
  // the move below.
  Result<std::string> bytes = fail(std::string("a folder"));
  if (!fs::is_directory(path, ec)) bytes = os::read_file(path);
  if (bytes && unicode::is_valid_utf8(*bytes)) {
    if (Result<DevicePriorityConfig> parsed = device_config_from_json(*bytes)) {
      return std::move(*parsed);
    }
  }
  if (Result<fs::path> moved = core::move_aside_invalid_locked(path); !moved) {
    log::warn(kDeviceManagerTarget, "Failed to move the invalid device config aside",
              {{"path", path.string()}, {"error", moved.error()}});
  }
  return std::nullopt;
}

// The configuration the file stands for, or the defaults when it cannot be used.
Result<DevicePriorityConfig> read_config_file(const fs::path& path) {
  std::error_code ec;
  (void)fs::status(path, ec);
  // An error from the status call, a missing file included, gives the defaults before any lock is
  // taken.
  if (ec) return core::default_device_priority_config();
  // The lock covers the read alone; checking, decoding and moving aside work on the bytes already
  // in memory or take place after its release.
  auto bytes = os::with_file_lock(path, [&] { return os::read_file(path); });
  if (!bytes && bytes.error().kind == ErrorKind::unfit_file) {
    warn_invalid("Device config is unusable; using defaults", path, bytes.error().text);
    keep_unreadable_file(path);
    return core::default_device_priority_config();
  }
  // Other read errors go to the caller instead of becoming defaults, and the file stays where it
  // is.
  if (!bytes) return fail("Failed to read device config: " + bytes.error().text);
  if (!unicode::is_valid_utf8(*bytes)) {
    warn_invalid("Device config is not valid UTF-8; using defaults", path,
                 "stream did not contain valid UTF-8");
    keep_unreadable_file(path);
    return core::default_device_priority_config();
  }
  Result<DevicePriorityConfig> parsed = device_config_from_json(*bytes);
  if (!parsed) {
    warn_invalid("Device config JSON is invalid; using defaults", path, parsed.error());
    keep_unreadable_file(path);
    return core::default_device_priority_config();
  }
  return parsed;
}

}  // namespace

DeviceConfigStore& device_config_store() {
  static DeviceConfigStore store;
  return store;
}

Result<std::string> device_config_to_json(const DevicePriorityConfig& config) {
  const auto since_epoch = config.last_updated.time_since_epoch();
  // A negative count cast to unsigned below would turn into an enormous number of seconds.
  if (since_epoch < std::chrono::system_clock::duration::zero()) {
    return fail("Failed to serialize device config: SystemTime must be later than UNIX_EPOCH");
  }
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["device_priorities"] = config.device_priorities;
  nlohmann::ordered_json known = nlohmann::ordered_json::object();
  for (const auto& [key, device] : config.known_devices) known[key] = device_to_json(device);
  out["known_devices"] = std::move(known);
  out["auto_switch_enabled"] = config.auto_switch_enabled;
  nlohmann::ordered_json time = nlohmann::ordered_json::object();
  // A count of 12,500,000,000 is split into 12 seconds and 500,000,000 nanoseconds, so the written
  // nanoseconds stay below a billion and nothing carries when they are read back.
  time["secs_since_epoch"] = static_cast<std::uint64_t>(nanos) / kNanosPerSecond;
  time["nanos_since_epoch"] =
      static_cast<std::uint32_t>(static_cast<std::uint64_t>(nanos) % kNanosPerSecond);
  out["last_updated"] = std::move(time);
  return json::to_pretty(out);
}

Result<DevicePriorityConfig> device_config_from_json(std::string_view text) {
  Result<StoredConfig> stored = json::decode<StoredConfig>(text);
  if (!stored) return fail(stored.error());
  return std::move(stored->config);
}

Result<DevicePriorityConfig> load_device_priority_config(const fs::path& path) {
  Result<DevicePriorityConfig> config = read_config_file(path);
  if (!config) return config;
  // Reached only after a successful read, so a failure leaves the store untouched. The whole store
  // is replaced, known devices included.
  with_device_config([&](DevicePriorityConfig& stored) { stored = *config; });
  return config;
}

Result<> update_device_priority_config(const fs::path& path,
                                       const std::function<void(DevicePriorityConfig&)>& change) {
  return os::with_file_lock(path, [&]() -> Result<> {
    std::optional<DevicePriorityConfig> stored = stored_config(path);
    return with_device_config([&](DevicePriorityConfig& config) -> Result<> {
      if (stored) {
        // On a shared key the store's device wins: a file with a and b and a store with b and c
        // give a, the store's b, and c. The devices can be moved out because config is overwritten
        // right after the loop.
        for (auto& [key, device] : config.known_devices) {
          stored->known_devices.insert_or_assign(key, std::move(device));
        }
        config = std::move(*stored);
      }
      // Runs with the store's mutex held, and that mutex is not recursive, so the callback must
      // edit the reference it is given and never call with_device_config. last_updated is not
      // refreshed here; that is left to the callback.
      change(config);
      Result<std::string> text = device_config_to_json(config);
      if (!text) return fail(text.error());
      // The store already holds the edit at this point, so a returned failure does not undo it in
      // memory.
      if (Result<> written = os::write_file_atomic(path, *text, 0600); !written) {
        return fail("Failed to write device config: " + written.error());
      }
      return {};
    });
  });
}

// Loading has to come before the enumeration, because it replaces the whole store and would drop
// devices noted earlier. The enumeration's result is discarded and does not affect the answer.
Result<> init_audio_device_manager(const fs::path& path) {
  Result<DevicePriorityConfig> loaded = load_device_priority_config(path);
  if (!loaded) return fail(loaded.error());
  (void)enumerate_input_devices();
  log::info(kDeviceManagerTarget, "Audio device manager initialized");
  return {};
}

}  // namespace murmurpad::audio
