// Launch at login, muting the output while dictating and the cue sounds: the commands of their
// own that the settings page uses beside the boolean settings.
#include <array>
#include <chrono>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "commands/front_end_events.hpp"
#include "config/boolean_settings_access.hpp"
#include "config/command_groups.hpp"
#include "config/config_services.hpp"
#include "core/boolean_settings.hpp"
#include "core/config_dir.hpp"
#include "core/flag_files.hpp"
#include "runtime/clock.hpp"

namespace murmurpad::config {
namespace {

namespace asio = boost::asio;
using commands::AsyncCommandCall;
using commands::CommandAnswer;

constexpr std::string_view kTag = "🚀 [Autostart] ";

// The three helpers put kTag in front of the text. save_flag calls log::info directly, so its line
// carries no tag.
void log_info(const log::SpanRef& span, std::string text) {
  log::info(kConfigCommandsTarget, std::string(kTag) + text, {}, span);
}
void log_warn(const log::SpanRef& span, std::string text) {
  log::warn(kConfigCommandsTarget, std::string(kTag) + text, {}, span);
}
void log_error(const log::SpanRef& span, std::string text) {
  log::error(kConfigCommandsTarget, std::string(kTag) + text, {}, span);
}

// on_text words a state that was read, action_text the switch being made: asked = false logs 禁用,
// while a state read as false logs 未启用.
std::string on_text(bool on) { return on ? "已启用" : "未启用"; }
std::string action_text(bool on) { return on ? "启用" : "禁用"; }
std::string bool_text(bool value) { return value ? "true" : "false"; }

// The toggle answers, stores and announces the state the desktop reports after the switch: when
// the entry did not change as asked, the user sees the state that actually holds. A check that
// cannot be made keeps the asked state.
asio::awaitable<CommandAnswer> toggle_autostart(AsyncCommandCall call) {
  const log::SpanRef span = command_span(call.name);
  const ConfigServices& services = config_services();
  const LaunchAtLogin& login = services.launch_at_login;
  log_info(span, "用户请求切换自动启动状态...");
  Result<bool> current = login.is_enabled();
  // Without a known starting state there is nothing to invert, so a failed check ends the command
  // before the desktop entry, the settings file or the windows are touched.
  if (!current) {
    log_error(span, "❌ 检查当前状态失败: " + current.error());
    co_return commands::error_answer("Failed to check autostart status: " + current.error());
  }
  log_info(span, "当前状态: " + on_text(*current));
  // The call's arguments are not read: the target is the opposite of what the desktop reports now,
  // not of what the settings file holds. An entry reported as enabled gives asked = false and
  // leads to login.disable().
  const bool asked = !*current;
  log_info(span, "正在" + action_text(asked) + "自动启动...");
  Result<> switched = asked ? login.enable() : login.disable();
  // A refused switch returns here, so nothing is stored or announced for it.
  if (!switched) {
    log_error(span, "❌ " + action_text(asked) + "自动启动失败: " + switched.error());
    co_return commands::error_answer(std::string(asked ? "Failed to enable autostart: "
                                                       : "Failed to disable autostart: ") +
                                     switched.error());
  }
  log_info(span, action_text(asked) + "自动启动调用成功");
  // Leaves 100 ms between the switch and the second check.
  co_await runtime::sleep_for(std::chrono::milliseconds(100));
  // Replaced only when the second check succeeds and disagrees. Example: current false gives asked
  // true; if the desktop still reports false, state becomes false, and the file, the event and the
  // answer all carry false.
  bool state = asked;
  Result<bool> verified = login.is_enabled();
  if (!verified) {
    log_warn(span, "⚠️ 无法验证自动启动状态: " + verified.error());
  } else if (*verified == asked) {
    log_info(span, "✅ 验证成功：系统自动启动状态已变更为 " + action_text(asked));
  } else {
    log_warn(span, "⚠️ 验证失败：期望 " + bool_text(asked) + "，但实际状态为 " + bool_text(*verified));
    state = *verified;
  }
  // A failed write is only logged: the desktop entry has already been switched, so the menu, the
  // windows and the answer must still follow it.
  if (Result<> written = write_boolean_setting_for_app(core::BooleanSetting::auto_start, state)) {
    log_info(span, "设置已保存到配置文件");
  } else {
    log_warn(span, "⚠️ 保存设置到文件失败: " + written.error());
  }
  // Calling an empty std::function throws, so each optional service is tested first. Without
  // is_recording_active the menu is scheduled as not recording.
  if (services.schedule_tray_menu_update) {
    services.schedule_tray_menu_update(services.is_recording_active && services.is_recording_active(),
                                       false);
  }
  // "autostart" is also what event_setting_name makes of auto_start, so both ways of saving can
  // announce the setting under one name.
  commands::emit_event("setting-changed",
                       nlohmann::ordered_json{{"setting", "autostart"}, {"value", state}});
  log_info(span, "自动启动切换完成，新状态: " + std::string(state ? "已启用" : "已禁用"));
  co_return commands::bool_answer(state);
}

// Asks the desktop entry and never the settings file. A failed check is answered as an error here,
// whereas get_boolean_setting falls back to the stored value.
asio::awaitable<CommandAnswer> is_autostart_enabled(AsyncCommandCall call) {
  const log::SpanRef span = command_span(call.name);
  log_info(span, "检查自动启动状态...");
  Result<bool> enabled = config_services().launch_at_login.is_enabled();
  if (!enabled) {
    log_error(span, "❌ 检查自动启动状态失败: " + enabled.error());
    co_return commands::error_answer("Failed to check autostart status: " + enabled.error());
  }
  log_info(span, "系统自动启动状态: " + on_text(*enabled));
  co_return commands::bool_answer(*enabled);
}

// The two flag files with their AppState copies; the cue sounds also switch the player.
struct FlagSetting {
  // Doubles as the key by which save_flag finds the entry, so it must equal the name registered in
  // register_autostart_commands.
  std::string_view save_command;
  std::string_view argument;
  std::string_view file;
  std::string_view label;
  std::string_view saved_log;
  std::string_view answer;
  // A pointer to member lets the constexpr table name a slot of AppState without needing the state
  // object; save_flag joins the two with .* at run time.
  core::GuardedSlot<bool> core::AppState::*slot;
  bool switches_cue_sounds;
};

// The order matters: save_flag compares the command name with entry 0 only and takes entry 1 for
// any other name. A third entry would need a different lookup.
constexpr std::array kFlagSettings = {
    FlagSetting{
        "save_mute_when_dictating", "muteEnabled", "mute_when_dictating.txt", "mute when dictating",
        "✅ Mute when dictating setting saved: ", "Mute when dictating setting saved successfully",
        &core::AppState::mute_when_dictating, false},
    FlagSetting{
        "save_beep_sounds_enabled", "beepEnabled", "beep_sounds_enabled.txt", "beep sounds enabled",
        "✅ Beep sounds enabled setting saved: ", "Beep sounds enabled setting saved successfully",
        &core::AppState::cue_sounds_enabled, true},
};

asio::awaitable<CommandAnswer> save_flag(AsyncCommandCall call) {
  const log::SpanRef span = command_span(call.name);
  const FlagSetting& flag =
      call.name == kFlagSettings[0].save_command ? kFlagSettings[0] : kFlagSettings[1];
  // The argument key differs by command: muteEnabled for the first entry, beepEnabled for the
  // second.
  const bool value = call.args.get<bool>(flag.argument);
  Result<std::filesystem::path> dir = core::resolve_app_config_dir();
  if (!dir) co_return commands::error_answer(dir.error());
  // The file comes before the memory: when the write fails, the command ends with the AppState
  // slot and the cue sound player still at their old value, so the running application does not
  // run ahead of the disk.
  if (Result<> written = core::write_flag_file(*dir / flag.file, flag.label, value); !written) {
    co_return commands::error_answer(written.error());
  }
  const ConfigServices& services = config_services();
  (services.state.*flag.slot)->set(value);
  // Setting the slot is followed by a direct call to the player, because get_flag reads the slot
  // while the player is switched through its own service. The mute entry stops at the slot.
  if (flag.switches_cue_sounds && services.set_cue_sounds_enabled) {
    services.set_cue_sounds_enabled(value);
  }
  log::info(kConfigCommandsTarget, std::string(flag.saved_log) + bool_text(value), {}, span);
  co_return commands::string_to_json_response(std::string(flag.answer));
}

// The AppState copy; its lock cannot be poisoned here, so the file is never consulted.
asio::awaitable<CommandAnswer> get_flag(AsyncCommandCall call) {
  (void)command_span(call.name);
  const core::AppState& state = config_services().state;
  // Two commands share this body. A name other than get_mute_when_dictating reads the cue sound
  // slot, which fits because get_beep_sounds_enabled is the only other name registered for it.
  const bool mute = call.name == "get_mute_when_dictating";
  co_return commands::bool_answer(mute ? state.mute_when_dictating->get()
                                       : state.cue_sounds_enabled->get());
}

}  // namespace

// save_flag and get_flag each serve two names and tell them apart by call.name, so renaming a
// command here needs the same change in kFlagSettings or get_flag.
void register_autostart_commands() {
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "toggle_autostart", .async_body = &toggle_autostart},
      {.name = "is_autostart_enabled", .async_body = &is_autostart_enabled},
      {.name = "save_mute_when_dictating", .async_body = &save_flag},
      {.name = "save_beep_sounds_enabled", .async_body = &save_flag},
      {.name = "get_mute_when_dictating", .async_body = &get_flag},
      {.name = "get_beep_sounds_enabled", .async_body = &get_flag},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::config
