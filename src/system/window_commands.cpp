/*
 * Turns front-end requests about the main window into calls on the installed desktop objects. The
 * synchronous bodies first check that they run on the main thread, because the window lookup
 * belongs there; the coroutines only ask whether a main thread is installed. Absence is treated in
 * two ways: hiding, theming and the update check succeed quietly, while showing and navigating
 * report "Main window not found". Events are emitted only after the call that shows the window has
 * succeeded.
 */
#include "system/window_commands.hpp"

#include <array>
#include <nlohmann/json.hpp>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "commands/front_end_events.hpp"
#include "commands/trace_span.hpp"
#include "host/desktop.hpp"
#include "log/log.hpp"
#include "runtime/main_thread.hpp"
#include "system/system_desktop.hpp"
#include "unicode/text.hpp"

namespace murmurpad::system {
namespace {

constexpr std::string_view kWindowCommandsTarget =
    "murmurpad_speech::modules::commands::window_commands";
using commands::AsyncCommandCall;
using commands::CommandAnswer;
using commands::CommandCall;

constexpr std::string_view kMainLabel = "main";
constexpr std::chrono::seconds kWindowLookupLimit{2};

// Synchronous rows are delivered on the main thread whenever a main loop runs; a delivery
// anywhere else means there is none, and so no window.
bool windows_reachable_here() {
  return runtime::on_main_thread();
}

// Main thread.
bool main_window_exists() {
  const host::Desktop* desktop = host::installed_desktop();
  return desktop != nullptr && desktop->window_exists(kMainLabel);
}

CommandAnswer hide_main_window(const CommandCall&) {
  // The thread test stands first so that the lookup runs only on the main thread. A found window
  // also proves that a desktop is installed, which the dereference below relies on.
  if (!windows_reachable_here() || !main_window_exists()) return commands::null_answer();
  const host::Desktop& desktop = *host::installed_desktop();
  // This change isn't undone when hiding the window then fails.
  desktop.set_activation_policy_accessory();
  Result<void> hidden = desktop.hide_window(kMainLabel);
  if (!hidden) return commands::error_answer(hidden.error());
  return commands::null_answer();
}

CommandAnswer set_window_theme(const CommandCall& call) {
  const log::SpanRef span = commands::create_trace_span(call.name).span;
  const SystemDesktop* system_desktop = installed_system_desktop();
  if (!windows_reachable_here() || !main_window_exists() || system_desktop == nullptr) {
    return commands::null_answer();
  }
  // The argument is read only after the checks above, so without a window the answer is null
  // whatever the theme says. Unknown text is no error: it becomes nullopt, which means following
  // the desktop.
  const std::optional<WindowTheme> theme = parse_window_theme(call.args.get<std::string>("theme"));
  if (Result<> applied = system_desktop->apply_window_theme(theme); !applied) {
    return commands::error_answer("Failed to set window theme: " + applied.error());
  }
  log::info(kWindowCommandsTarget, "Window theme set to: " + window_theme_text(theme), {}, span);
  return commands::null_answer();
}

Result<> show_main() {
  const host::Desktop* desktop = host::installed_desktop();
  // Unlike windows_reachable_here, this doesn't ask that the caller be on the main thread, so
  // navigate_to_settings can use it from a coroutine.
  if (!runtime::main_thread_installed() || desktop == nullptr) return fail("Main window not found");
  return desktop->show_settings_window();
}

CommandAnswer show_main_window(const CommandCall&) {
  if (!windows_reachable_here()) return commands::error_answer("Main window not found");
  return commands::to_answer(show_main());
}

boost::asio::awaitable<CommandAnswer> navigate_to_settings(AsyncCommandCall call) {
  const log::SpanRef span = commands::create_trace_span(call.name).span;
  const std::string target = call.args.get<std::string>("target");
  log::info(kWindowCommandsTarget, "📍 Navigating to settings: " + target, {}, span);
  if (Result<> shown = show_main(); !shown) co_return commands::error_answer(shown.error());
  commands::emit_event("navigate-to-settings", target);
  co_return commands::null_answer();
}

boost::asio::awaitable<CommandAnswer> trigger_frontend_update_check_body(AsyncCommandCall) {
  co_return commands::to_answer(co_await trigger_frontend_update_check());
}

}  // namespace

boost::asio::awaitable<Result<>> trigger_frontend_update_check() {
  const host::Desktop* desktop = host::installed_desktop();
  if (!runtime::main_thread_installed() || desktop == nullptr) co_return Result<>();
  // main_window_exists must run on the main thread, so the coroutine asks for it there, within the
  // limit. A failed query is returned as an error, whereas a window that doesn't exist counts as
  // success.
  auto exists = runtime::query_on_main<bool>(main_window_exists, kWindowLookupLimit);
  if (!exists) co_return fail(exists.error());
  if (!*exists) co_return Result<>();
  if (Result<> shown = desktop->show_and_focus_window(kMainLabel); !shown) co_return shown;
  commands::emit_event("trigger-update-check", nullptr);
  co_return Result<>();
}

// For example "DARK" gives Dark, while " dark" with its leading space gives nullopt, because
// nothing is trimmed here.
std::optional<WindowTheme> parse_window_theme(std::string_view text) {
  const std::string lower = unicode::to_lower(text);
  if (lower == "dark") return WindowTheme::Dark;
  if (lower == "light") return WindowTheme::Light;
  return std::nullopt;
}

std::string window_theme_text(std::optional<WindowTheme> theme) {
  if (!theme) return "None";
  return *theme == WindowTheme::Dark ? "Some(Dark)" : "Some(Light)";
}

// Two names share the show_main_window body, so a change to it affects the permissions command as
// well.
void register_window_commands() {
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "hide_main_window", .body = &hide_main_window},
      {.name = "set_window_theme", .body = &set_window_theme},
      {.name = "show_main_window", .body = &show_main_window},
      {.name = "show_settings_window_for_permissions", .body = &show_main_window},
      {.name = "navigate_to_settings", .async_body = &navigate_to_settings},
      {.name = "trigger_frontend_update_check", .async_body = &trigger_frontend_update_check_body},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::system
