/*
 * Serves the commands that tell which build is running and which window the user works in.
 * Registration stores the build information in a function-local static, which the version and
 * diagnostics commands read afterwards. The foreground command gathers the window details and the
 * focused field's title from two separate platform queries and writes them as JSON. The
 * active-window command uses the platform's simpler query and answers null when there is no
 * window, where the foreground command answers an error.
 */
#include "system/diagnostic_commands.hpp"

#include <array>
#include <memory>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "commands/trace_span.hpp"
#include "log/log.hpp"
#include "output/clipboard.hpp"
#include "platform/linux/desktop/ewmh_active_window.hpp"
#include "platform/platform_factories.hpp"
#include "system/log_targets.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::system {
namespace {

using commands::AsyncCommandCall;
using commands::CommandAnswer;
using commands::CommandCall;

// Written once at registration, before any request can read it.
crash::BuildInfo& build_info() {
  static crash::BuildInfo info;
  return info;
}

CommandAnswer get_app_version(const CommandCall&) {
  return commands::string_to_json_response(build_info().app_version);
}

CommandAnswer copy_diagnostics_to_clipboard(const CommandCall&) {
  // A failed clipboard write reaches the caller as the command's error, because the write's result
  // is what gets converted.
  return commands::to_answer(output::write_clipboard_text(diagnostics_text(build_info())));
}

CommandAnswer get_current_foreground_window(const CommandCall&) {
  Result<ForegroundWindow> window = get_foreground_window();
  if (!window) return commands::error_answer(window.error());
  return commands::value_answer(foreground_window_json(*window));
}

boost::asio::awaitable<CommandAnswer> get_active_window_info(AsyncCommandCall call) {
  const log::SpanRef span = commands::create_trace_span(call.name).span;
  std::optional<platform::FrontApp> front =
      platform::platform_factories().active_window()->frontmost_app_and_title();
  if (!front) {
    log::warn(kDiagnosticCommandsTarget, "[WINDOW INFO] No active window found", {}, span);
    co_return commands::null_answer();
  }
  log::info(kDiagnosticCommandsTarget,
            "[WINDOW INFO] App: '" + front->app_name + "', Title: '" + front->window_title + "'",
            {}, span);
  // The ordered JSON type keeps keys in insertion order, so app_name comes before window_title.
  nlohmann::ordered_json info;
  info["app_name"] = front->app_name;
  info["window_title"] = front->window_title;
  co_return commands::value_answer(info);
}

// The title of the focused field, or none when the focus cannot be read, cannot take output or has
// no title. These cases are not told apart, since a missing title must not fail the whole
// foreground query.
std::optional<std::string> focused_input_title() {
  Result<platform::FocusSnapshot> snapshot =
      platform::platform_factories().text_input()->focus_snapshot();
  if (!snapshot || !snapshot->can_output() || !snapshot->window_title) return std::nullopt;
  // Trimming only decides whether the title is blank: "  " gives none, while " Search " is
  // returned with its spaces.
  if (unicode::trim(*snapshot->window_title).empty()) return std::nullopt;
  return snapshot->window_title;
}

}  // namespace

std::string diagnostics_text(const crash::BuildInfo& build) {
  // The label is the key without its last eight characters, so a key of "abc_version" prints as
  // "abc: ". The ending is not checked: the key has to end in "_version" for the label to be
  // right.
  std::string compiler(crash::kCompilerVersionKey);
  compiler.resize(compiler.size() - std::string_view("_version").size());
  return "Murmurpad diagnostics\nVersion: " + build.app_version +
         "\nGit commit: " + build.git_commit + "\nBuild time (UTC): " + build.build_time_utc +
         "\n" + compiler + ": " + build.compiler_version + "\nTarget: " + build.target_triple;
}

Result<ForegroundWindow> get_foreground_window() {
  auto details = platform::desktop::front_window_details();
  // Both levels, a failed query and a query that found no window, give the same message.
  if (!details || !*details) return fail("Failed to get active window");
  // Refers into the details above, which must stay alive until the result is built.
  const platform::desktop::FrontWindowDetails& front = **details;
  return ForegroundWindow{.app_name = front.app_name,
                          .title = front.title,
                          .input_title = focused_input_title(),
                          .process_path = unicode::from_utf8_lossy(front.executable),
                          .process_id = static_cast<std::uint32_t>(front.pid),
                          .window_id = std::to_string(front.window_id)};
}

nlohmann::ordered_json foreground_window_json(const ForegroundWindow& window) {
  nlohmann::ordered_json json;
  json["app_name"] = window.app_name;
  json["title"] = window.title;
  // An absent title is written as an explicit null, so the key is present in both cases.
  json["input_title"] = window.input_title ? nlohmann::ordered_json(*window.input_title)
                                           : nlohmann::ordered_json(nullptr);
  json["process_path"] = window.process_path;
  json["process_id"] = window.process_id;
  json["window_id"] = window.window_id;
  return json;
}

void register_diagnostic_commands(const crash::BuildInfo& build) {
  // Must precede the registration below, or a command could answer with empty build information.
  build_info() = build;
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "get_app_version", .body = &get_app_version},
      {.name = "copy_diagnostics_to_clipboard", .body = &copy_diagnostics_to_clipboard},
      {.name = "get_current_foreground_window", .body = &get_current_foreground_window},
      {.name = "get_active_window_info", .async_body = &get_active_window_info},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::system
