/*
 * Implements the front end's device commands on top of the device list, the priority config, the
 * device monitor and the audio manager. Work that reads files or asks the sound server mostly runs
 * as a lambda on the blocking pool, which gives nested results: the outer one fails when the pool
 * run fails, the inner one when the work does. Commands that change the saved config store it
 * first and then have the input device change applied. The last used device is kept apart from
 * this, in a small text file handled directly by its two commands.
 */
#include "audio/device_commands.hpp"

#include <array>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "audio/audio_devices.hpp"
#include "audio/audio_sinks.hpp"
#include "audio/device_monitor.hpp"
#include "audio/device_priorities.hpp"
#include "audio/persistent_audio_manager.hpp"
#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "core/config_dir.hpp"
#include "log/log.hpp"
#include "os/atomic_file.hpp"
#include "runtime/blocking.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::audio {
namespace {

namespace fs = std::filesystem;
using commands::AsyncCommandCall;
using commands::CommandAnswer;
using commands::CommandCall;
using core::DevicePriorityConfig;

constexpr std::string_view kCommandsTarget = "murmurpad_speech::modules::commands::device_commands";
constexpr std::string_view kLastInputDeviceFile = "last_input_device.txt";

Result<fs::path> device_config_path() {
  Result<fs::path> dir = core::resolve_app_config_dir();
  if (!dir) return fail(dir.error());
  return *dir / kDevicePrioritiesFile;
}

// No device is a valid answer and becomes null, not an error.
CommandAnswer device_answer(const std::optional<AudioDevice>& device) {
  if (!device) return commands::null_answer();
  return commands::value_answer(device_to_json(*device));
}

// The ranked devices first (absent ones with the name stored for them, greyed), then the other
// present devices.
nlohmann::ordered_json ranked_device_list(const DevicePriorityConfig& config,
                                          const std::vector<AudioDevice>& present) {
  nlohmann::ordered_json answer = nlohmann::ordered_json::array();
  // Ids already in the answer, so that the second loop adds only devices the ranking did not
  // cover. With the ranking b, x, a, the present devices s, a, b and x known but absent, the
  // answer is b, x, a, s.
  std::set<std::string> answered;
  for (const std::string& id : config.device_priorities) {
    auto found = std::ranges::find(present, id, &AudioDevice::id);
    if (found != present.end()) {
      answer.push_back(device_to_json(*found));
      answered.insert(id);
    } else if (auto known = config.known_devices.find(id); known != config.known_devices.end()) {
      // Both marks are forced to false whatever the stored record says, because the id was not
      // found among the present devices.
      AudioDevice absent{.id = known->second.id,
                         .name = known->second.name,
                         .is_system_default = known->second.is_system_default,
                         .is_active = false,
                         .is_connected = false};
      answer.push_back(device_to_json(absent));
      answered.insert(absent.id);
    }
  }
  for (const AudioDevice& device : present) {
    // The insert succeeds only for an id not seen before, so this also drops a second present
    // device whose name gives the same id, such as "Mic" after "mic".
    if (answered.insert(device.id).second) answer.push_back(device_to_json(device));
  }
  return answer;
}

// The manager is started first, but its result is dropped: a failure reported there does not keep
// the list from being answered.
boost::asio::awaitable<CommandAnswer> get_audio_devices(AsyncCommandCall) {
  (void)co_await start_persistent_audio_manager();
  auto body = []() -> Result<nlohmann::ordered_json> {
    Result<fs::path> path = device_config_path();
    if (!path) return fail(path.error());
    (void)init_audio_device_manager(*path);
    // Enumeration comes before the config is read, because it records the present devices as known
    // and the ranking below looks names up in those records.
    const std::vector<AudioDevice> present = enumerate_input_devices();
    return with_device_config(
        [&](const DevicePriorityConfig& config) { return ranked_device_list(config, present); });
  };
  Result<Result<nlohmann::ordered_json>> answer = co_await runtime::run_blocking(body);
  if (!answer) co_return commands::error_answer(answer.error());
  co_return commands::to_answer(std::move(*answer));
}

boost::asio::awaitable<CommandAnswer> select_audio_device(AsyncCommandCall call) {
  // Nothing is written to disk here, and the answer is null even for an unknown id, which leaves
  // no known device marked active.
  select_input_device(call.args.get<std::string>("deviceId"));
  co_return commands::null_answer();
}

boost::asio::awaitable<CommandAnswer> update_device_priorities(AsyncCommandCall call) {
  const std::vector<std::string> ids = call.args.get<std::vector<std::string>>("deviceIds");
  // The ids are captured by value, so the job on the pool thread works on its own copy.
  auto save = [ids]() -> Result<> {
    Result<fs::path> path = device_config_path();
    if (!path) return fail(path.error());
    return update_device_priority_config(*path, [&](DevicePriorityConfig& config) {
      // The new list replaces the old ranking as a whole; an empty list clears it.
      config.device_priorities = ids;
      config.last_updated = std::chrono::system_clock::now();
    });
  };
  Result<Result<>> saved = co_await runtime::run_blocking(save);
  // Both layers are checked before the change is applied, so a ranking that could not be saved
  // does not touch the input device.
  if (!saved) co_return commands::error_answer(saved.error());
  if (!*saved) co_return commands::error_answer(saved->error());
  (void)co_await apply_input_device_change();
  co_return commands::null_answer();
}

boost::asio::awaitable<CommandAnswer> toggle_device_auto_switch(AsyncCommandCall call) {
  const bool enabled = call.args.get<bool>("enabled");
  auto update = [enabled]() -> Result<> {
    Result<fs::path> path = device_config_path();
    if (!path) return fail(path.error());
    // A failed initialization ends this command with its error, whereas get_audio_devices goes on
    // without it.
    if (Result<> initialized = init_audio_device_manager(*path); !initialized) return initialized;
    return update_device_priority_config(*path, [&](DevicePriorityConfig& config) {
      config.auto_switch_enabled = enabled;
      config.last_updated = std::chrono::system_clock::now();
    });
  };
  Result<Result<>> updated = co_await runtime::run_blocking(update);
  if (!updated) co_return commands::error_answer(updated.error());
  if (!*updated) co_return commands::error_answer(updated->error());
  (void)co_await apply_input_device_change();
  // Reached only after a successful save; the result of applying the change is dropped and does
  // not alter this line or the answer.
  log::info(kCommandsTarget,
            std::string("Device auto-switch updated: enabled=") + (enabled ? "true" : "false"));
  co_return commands::null_answer();
}

boost::asio::awaitable<CommandAnswer> load_device_config(AsyncCommandCall) {
  auto load = []() -> Result<> {
    Result<fs::path> path = device_config_path();
    if (!path) return fail(path.error());
    // The loaded config is checked for errors and then discarded; the front end learns only
    // whether loading worked.
    Result<DevicePriorityConfig> loaded = load_device_priority_config(*path);
    if (!loaded) return fail(loaded.error());
    return {};
  };
  Result<Result<>> loaded = co_await runtime::run_blocking(load);
  if (!loaded) co_return commands::error_answer(loaded.error());
  co_return commands::to_answer(std::move(*loaded));
}

boost::asio::awaitable<CommandAnswer> get_preferred_audio_device(AsyncCommandCall) {
  auto find = [] { return preferred_input_device(); };
  Result<Result<std::optional<AudioDevice>>> preferred = co_await runtime::run_blocking(find);
  if (!preferred) co_return commands::error_answer(preferred.error());
  if (!*preferred) co_return commands::error_answer(preferred->error());
  // The two stars pass the pool's result and the lookup's result and reach the optional device,
  // which may be none.
  co_return device_answer(**preferred);
}

boost::asio::awaitable<CommandAnswer> get_active_audio_device(AsyncCommandCall) {
  auto find = []() -> std::optional<AudioDevice> {
    // The first active entry wins. The pseudo device leads the list, so it is the answer while the
    // stream runs on the system default.
    for (AudioDevice& device : enumerate_input_devices()) {
      if (device.is_active) return std::move(device);
    }
    return std::nullopt;
  };
  Result<std::optional<AudioDevice>> active = co_await runtime::run_blocking(find);
  if (!active) co_return commands::error_answer(active.error());
  co_return device_answer(*active);
}

// The settings directory that last_input_device.txt lives in.
Result<fs::path> last_input_device_dir() {
  // This directory is resolved by another route than the one in device_config_path, so the two
  // helpers must not be swapped: the file could then be looked for in the wrong place.
  Result<fs::path> data_dir = core::app_data_dir();
  if (!data_dir) return fail(data_dir.error());
  return core::resolve_config_dir(*data_dir);
}

CommandAnswer get_last_input_device(const CommandCall&) {
  Result<fs::path> dir = last_input_device_dir();
  // Each failure on the way, from an unresolved directory to a missing file, invalid text or a
  // blank name, is answered with null, the same as no device remembered.
  if (!dir) return commands::null_answer();
  Result<std::string> text = os::read_file(*dir / kLastInputDeviceFile);
  // The check comes before the text goes into JSON, because the JSON library by default throws
  // when it has to write out invalid UTF-8.
  if (!text || !unicode::is_valid_utf8(*text)) return commands::null_answer();
  const std::string_view name = unicode::trim(*text);
  if (name.empty()) return commands::null_answer();
  // The name is a view into the text read above, so it is copied into a string of its own for the
  // answer.
  return commands::string_to_json_response(std::string(name));
}

CommandAnswer set_last_input_device(const CommandCall& call) {
  Result<fs::path> dir = last_input_device_dir();
  if (!dir) return commands::error_answer(dir.error());
  const std::string_view name = unicode::trim(call.args.get<std::string>("deviceName"));
  // Mode 0600 lets only the file's owner read and write it.
  Result<> written = os::write_file_atomic(*dir / kLastInputDeviceFile, name, 0600);
  if (!written)
    return commands::error_answer("Failed to save last input device: " + written.error());
  return commands::null_answer();
}

CommandAnswer initialize_device_monitor(const CommandCall&) {
  // The sink is looked up at this moment, so the monitor is handed null when none has been
  // installed yet.
  start_device_monitor(audio_event_sink());
  return commands::null_answer();
}

boost::asio::awaitable<CommandAnswer> test_system_event_listener(AsyncCommandCall) {
  // A fixed answer; no listener is asked.
  co_return commands::string_to_json_response("ok");
}

boost::asio::awaitable<CommandAnswer> restart_device_monitor(AsyncCommandCall) {
  // Stop and start form one pool job, which keeps them in this order and off the coroutine's
  // thread. The monitor is given the sink installed at that time.
  auto restart = [] {
    stop_device_monitor();
    start_device_monitor(audio_event_sink());
  };
  Result<> restarted = co_await runtime::run_blocking(restart);
  if (!restarted) co_return commands::error_answer(restarted.error());
  co_return commands::string_to_json_response("设备监听器已重启");
}

boost::asio::awaitable<CommandAnswer> stop_recording_for_device_change(AsyncCommandCall) {
  // The manager's own flag decides here. Being idle is no error: the caller gets a different text,
  // and nothing is aborted.
  if (!persistent_audio_manager().recording.load()) {
    co_return commands::string_to_json_response("当前未在录音");
  }
  abort_recording_for_device_change();
  co_return commands::string_to_json_response("录音已因设备变更而停止");
}

boost::asio::awaitable<CommandAnswer> get_device_monitor_status(AsyncCommandCall) {
  co_return commands::bool_answer(device_monitor_running());
}

boost::asio::awaitable<CommandAnswer> get_device_monitor_mode(AsyncCommandCall) {
  // The mode is a constant, so it stays the same after either of the two switch commands, which
  // both just restart the monitor.
  co_return commands::string_to_json_response("polling");
}

boost::asio::awaitable<CommandAnswer> get_default_input_device(AsyncCommandCall) {
  auto read = [] { return default_input_device_name(); };
  Result<std::optional<std::string>> name = co_await runtime::run_blocking(read);
  // A failed pool run and a missing default source look the same to the front end: both give null.
  if (!name || !*name) co_return commands::null_answer();
  co_return commands::string_to_json_response(std::move(**name));
}

boost::asio::awaitable<CommandAnswer> get_audio_input_devices(AsyncCommandCall) {
  auto list = [] {
    nlohmann::ordered_json names = nlohmann::ordered_json::array();
    // Only names are sent, with the pseudo device's name first, as in the enumerated list.
    for (const AudioDevice& device : enumerate_input_devices()) names.push_back(device.name);
    return names;
  };
  Result<nlohmann::ordered_json> names = co_await runtime::run_blocking(list);
  if (!names) co_return commands::error_answer(names.error());
  co_return commands::value_answer(*names);
}

}  // namespace

void register_device_commands() {
  // Each row fills exactly one of body and async_body, matching the signature of its function. The
  // names are what the front end calls, so renaming one breaks its callers. Three names share
  // restart_device_monitor. Static storage keeps the table valid after this function returns.
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "get_audio_devices", .async_body = &get_audio_devices},
      {.name = "select_audio_device", .async_body = &select_audio_device},
      {.name = "update_device_priorities", .async_body = &update_device_priorities},
      {.name = "toggle_device_auto_switch", .async_body = &toggle_device_auto_switch},
      {.name = "load_device_config", .async_body = &load_device_config},
      {.name = "get_preferred_audio_device", .async_body = &get_preferred_audio_device},
      {.name = "get_active_audio_device", .async_body = &get_active_audio_device},
      {.name = "get_last_input_device", .body = &get_last_input_device},
      {.name = "set_last_input_device", .body = &set_last_input_device},
      {.name = "initialize_device_monitor", .body = &initialize_device_monitor},
      {.name = "test_system_event_listener", .async_body = &test_system_event_listener},
      {.name = "switch_to_system_events", .async_body = &restart_device_monitor},
      {.name = "switch_to_polling_mode", .async_body = &restart_device_monitor},
      {.name = "restart_device_monitor", .async_body = &restart_device_monitor},
      {.name = "stop_recording_for_device_change", .async_body = &stop_recording_for_device_change},
      {.name = "get_device_monitor_status", .async_body = &get_device_monitor_status},
      {.name = "get_device_monitor_mode", .async_body = &get_device_monitor_mode},
      {.name = "get_default_input_device", .async_body = &get_default_input_device},
      {.name = "get_audio_input_devices", .async_body = &get_audio_input_devices},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::audio
