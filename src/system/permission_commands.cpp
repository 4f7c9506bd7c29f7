/*
 * Turns permission queries and requests into command answers. Each handler is a coroutine that
 * returns a CommandAnswer, and the table at the end binds it to the name a page calls;
 * register_permission_commands has to run before the commands can be reached. The microphone and
 * Accessibility handlers ask the platform permission service afresh on each call, so no permission
 * state is kept here. A microphone request runs as a blocking job and, when it ends without a
 * grant, may open the sound settings and send the windows a status event. The launch-at-login
 * handlers pass the work on to the autostart module.
 */
#include "system/permission_commands.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "autostart/login_item.hpp"
#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "commands/front_end_events.hpp"
#include "commands/trace_span.hpp"
#include "log/log.hpp"
#include "os/dirs.hpp"
#include "platform/platform_factories.hpp"
#include "runtime/blocking.hpp"

namespace murmurpad::system {
namespace {

constexpr std::string_view kPermissionCommandsTarget =
    "murmurpad_speech::modules::commands::permission_commands";
using commands::AsyncCommandCall;
using commands::CommandAnswer;
using platform::PermissionStatus;
using platform::SettingsPane;

// The lines of notify_permission_status are logged under this target, apart from those of the
// command handlers above.
constexpr std::string_view kNoticeTarget = "murmurpad_speech::modules::permissions";

constexpr std::string_view kMicrophoneGranted = "麦克风权限已授予";
constexpr std::string_view kAccessibilityGranted = "辅助功能权限已授予";

// Calls the factory each time and gives the caller sole ownership of the result. Handlers that
// make several calls keep the pointer in a local; in a single-call expression the service dies at
// the end of the statement.
std::unique_ptr<platform::PlatformPermissions> permissions() {
  return platform::platform_factories().permissions();
}

// Answers one of the four status names, so a page can tell a missing device from a refusal; the
// Accessibility check below gives only a boolean.
boost::asio::awaitable<CommandAnswer> check_permission_status(AsyncCommandCall) {
  co_return commands::string_to_json_response(
      std::string(permission_status_name(permissions()->microphone_status())));
}

boost::asio::awaitable<CommandAnswer> check_accessibility_permission_status(AsyncCommandCall) {
  co_return commands::bool_answer(permissions()->accessibility_status() ==
                                  PermissionStatus::Granted);
}

// The handlers here read the status from the service on each call, so there is no state to clear.
// The null answer keeps the command a success for pages that call it.
boost::asio::awaitable<CommandAnswer> reset_accessibility_cache(AsyncCommandCall) {
  co_return commands::null_answer();
}

// An existing grant answers at once, with no request, notice or settings window. Otherwise a
// failed request sends the notice and answers an error, a missing device answers a hint, and
// Denied or NotDetermined opens the sound settings and sends the notice.
boost::asio::awaitable<CommandAnswer> request_microphone_permission(AsyncCommandCall call) {
  const log::SpanRef span = commands::create_trace_span(call.name).span;
  if (permissions()->microphone_status() == PermissionStatus::Granted) {
    co_return commands::string_to_json_response(std::string(kMicrophoneGranted));
  }
  // The lambda makes its own service inside the job instead of capturing one, so no service object
  // is shared between the coroutine and the worker.
  auto request = [] { return permissions()->request_microphone_permission(); };
  // The outer Result tells whether the blocking job could be joined, the inner one is the
  // request's own outcome. The next statement flattens them, so both failures take the same error
  // path.
  Result<Result<PermissionStatus>> joined = co_await runtime::run_blocking(request);
  Result<PermissionStatus> status =
      joined ? std::move(*joined)
             : fail("Failed to join microphone permission request: " + joined.error());
  if (!status) {
    notify_permission_status(
        "Murmurpad 需要麦克风权限来进行语音转录。\n\n请在系统设置中授权后重试。", span);
    co_return commands::error_answer(status.error());
  }
  if (*status == PermissionStatus::Granted) {
    co_return commands::string_to_json_response(std::string(kMicrophoneGranted));
  }
  // Without a device there is nothing to authorise, so neither the settings nor the notice
  // follows; the answer is a success that carries the hint.
  if (*status == PermissionStatus::NoDevice) {
    co_return commands::string_to_json_response("未找到麦克风设备，请检查连接");
  }
  // Microphone access here is the sound server's: the settings to look at are its own. Where
  // nothing could be opened, the user is not told that something was.
  Result<> opened = permissions()->open_system_settings(SettingsPane::Microphone);
  if (!opened) {
    log::info(kPermissionCommandsTarget, "⚠️ 打开系统设置失败: " + opened.error(), {},
              span);
  }
  notify_permission_status(opened ? "Murmurpad 需要麦克风权限来进行语音转录。\n\n"
                                    "已尝试打开“声音设置（PulseAudio）”，请手动授权后返回应用。"
                                  : "Murmurpad 需要麦克风权限来进行语音转录。\n\n"
                                    "请在声音设置（PulseAudio）中确认麦克风可用后返回应用。",
                           span);
  // A permission still not granted is a successful answer with instructions. Only a failed request
  // or a failed join reaches the page as an error.
  co_return commands::string_to_json_response(
      opened ? "权限未授权，已为你打开系统设置，请授权麦克风后返回"
             : "权限未授权，请在声音设置（PulseAudio）中确认麦克风可用后返回");
}

// There is no default case, so compilers that warn about unhandled enumerators can point at a new
// status. The return after the switch covers values outside the enumeration.
std::string microphone_status_line(PermissionStatus status) {
  switch (status) {
    case PermissionStatus::Granted:
      return "✅ 权限已授予";
    case PermissionStatus::Denied:
      return "❌ 权限被拒绝";
    case PermissionStatus::NotDetermined:
      return "⚠️ 权限未确认";
    case PermissionStatus::NoDevice:
      return "❌ 未检测到设备";
  }
  return "⚠️ 权限未确认";
}

// Answers an array of display lines and opens the sound settings on every call, even when the
// permission is already granted. A failure to open them becomes a line of the array, not an error.
// The result has nine entries: title, status, settings outcome and the six fixed lines below.
boost::asio::awaitable<CommandAnswer> check_microphone_permission(AsyncCommandCall) {
  auto service = permissions();
  nlohmann::ordered_json lines = nlohmann::ordered_json::array();
  lines.push_back("🔍 检查麦克风权限和设备");
  lines.push_back(microphone_status_line(service->microphone_status()));
  Result<> opened = service->open_system_settings(SettingsPane::Microphone);
  lines.push_back(opened ? std::string("🛠️ 已尝试打开系统麦克风权限设置")
                         : "⚠️ 无法自动打开系统设置: " + opened.error());
  for (const char* line :
       {"", "🛠️ 如何授权麦克风权限:", "1. 打开声音设置（PulseAudio）",
        "2. 选择'输入设备'", "3. 确保麦克风已连接且未静音", "4. 如果仍不可用，请重启应用"}) {
    lines.push_back(line);
  }
  co_return commands::value_answer(lines);
}

// A file that older versions may have left; nothing reads it any more.
Result<std::string> clear_permission_cache() {
  // Only a missing data directory makes this fail; an absent file and a removed one both answer a
  // text.
  std::optional<std::filesystem::path> dir = os::app_data_dir("Murmurpad");
  if (!dir) return fail("无法获取配置目录");
  const std::filesystem::path file = *dir / "permission_cache.txt";
  struct stat metadata {};
  // lstat looks at the entry itself and does not follow links, so a dangling symbolic link counts
  // as present and is what unlink removes. Any lstat failure gives the "not found" text.
  if (::lstat(file.c_str(), &metadata) != 0) return "没有找到缓存文件";
  // Unlink only: a directory of that name stays, and the answer is the same either way.
  (void)::unlink(file.c_str());
  return "旧缓存文件已清除";
}

boost::asio::awaitable<CommandAnswer> clear_microphone_permission_cache(AsyncCommandCall) {
  co_return commands::to_answer(clear_permission_cache());
}

// Unlike the microphone request, this one is made directly on the coroutine and sends no status
// event, and settings that cannot be opened are an error answer. The same service object serves
// all the steps.
boost::asio::awaitable<CommandAnswer> request_accessibility_permission(AsyncCommandCall call) {
  const log::SpanRef span = commands::create_trace_span(call.name).span;
  auto service = permissions();
  if (service->accessibility_status() == PermissionStatus::Granted) {
    co_return commands::string_to_json_response(std::string(kAccessibilityGranted));
  }
  Result<PermissionStatus> status = service->request_accessibility_permission();
  if (!status) co_return commands::error_answer("请求辅助功能权限失败: " + status.error());
  if (*status == PermissionStatus::Granted) {
    co_return commands::string_to_json_response(std::string(kAccessibilityGranted));
  }
  log::info(kPermissionCommandsTarget, "🛠️ 正在打开辅助功能设置...", {}, span);
  Result<> opened = service->open_system_settings(SettingsPane::Accessibility);
  if (!opened) {
    log::info(kPermissionCommandsTarget, "❌ 无法打开系统设置: " + opened.error(), {}, span);
    co_return commands::error_answer("无法打开系统设置: " + opened.error());
  }
  co_return commands::string_to_json_response("已打开辅助功能设置，请授权后返回应用");
}

boost::asio::awaitable<CommandAnswer> open_system_preferences(AsyncCommandCall call) {
  const log::SpanRef span = commands::create_trace_span(call.name).span;
  Result<> opened = permissions()->open_system_settings(SettingsPane::Microphone);
  if (!opened) {
    log::info(kPermissionCommandsTarget, "❌ 无法打开系统设置: " + opened.error(), {}, span);
    co_return commands::error_answer(opened.error());
  }
  log::info(kPermissionCommandsTarget, "🛠️ 已打开系统设置 - 声音 - 输入设备", {},
            span);
  co_return commands::string_to_json_response("已打开系统设置");
}

boost::asio::awaitable<CommandAnswer> request_auto_start_settings(AsyncCommandCall call) {
  const log::SpanRef span = commands::create_trace_span(call.name).span;
  co_return commands::to_answer(autostart::request_auto_start_permission_settings(span));
}

boost::asio::awaitable<CommandAnswer> check_auto_start_status(AsyncCommandCall call) {
  const log::SpanRef span = commands::create_trace_span(call.name).span;
  auto check = [span] { return autostart::check_auto_start_permission_status(span); };
  Result<bool> enabled = co_await runtime::run_blocking(check);
  // The first test asks whether the check finished, the second reads its value. A failed check
  // therefore answers false, the same as launch at login being off.
  co_return commands::bool_answer(enabled && *enabled);
}

}  // namespace

std::string_view permission_status_name(PermissionStatus status) {
  switch (status) {
    case PermissionStatus::Granted:
      return "granted";
    case PermissionStatus::Denied:
      return "denied";
    case PermissionStatus::NotDetermined:
      return "not_determined";
    case PermissionStatus::NoDevice:
      return "no_device";
  }
  return "not_determined";
}

// The message goes only to the log; the event carries the two booleans and no text, so wording
// changed here does not reach the windows.
void notify_permission_status(std::string_view message, const log::SpanRef& span) {
  log::info(kNoticeTarget, "ℹ️ 权限状态: 麦克风权限请求 - " + std::string(message),
            {}, span);
  log::info(kNoticeTarget, "ℹ️ 麦克风权限状态更新（不弹框）", {}, span);
  // Both states are read again when the event is built, so the payload shows the state at that
  // moment and not the status the caller acted on. Anything but Granted is sent as false.
  auto service = permissions();
  nlohmann::ordered_json payload;
  payload["type"] = "permission_status_update";
  payload["microphone"] = service->microphone_status() == PermissionStatus::Granted;
  payload["accessibility"] = service->accessibility_status() == PermissionStatus::Granted;
  commands::emit_event("permission-status-update", payload);
}

void register_permission_commands() {
  // Static storage keeps the table valid after this function returns. The names are what pages
  // call, and they need not match the function names, as with request_auto_start_settings.
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "check_permission_status", .async_body = &check_permission_status},
      {.name = "check_accessibility_permission_status",
       .async_body = &check_accessibility_permission_status},
      {.name = "reset_accessibility_cache", .async_body = &reset_accessibility_cache},
      {.name = "request_microphone_permission", .async_body = &request_microphone_permission},
      {.name = "check_microphone_permission", .async_body = &check_microphone_permission},
      {.name = "clear_microphone_permission_cache",
       .async_body = &clear_microphone_permission_cache},
      {.name = "request_accessibility_permission", .async_body = &request_accessibility_permission},
      {.name = "open_system_preferences", .async_body = &open_system_preferences},
      {.name = "request_auto_start_permission_settings",
       .async_body = &request_auto_start_settings},
      {.name = "check_auto_start_permission_status", .async_body = &check_auto_start_status},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::system
