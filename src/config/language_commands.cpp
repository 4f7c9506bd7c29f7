// The interface language (the pages and the back end's own texts) and the dictation language.
#include <array>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "commands/front_end_events.hpp"
#include "config/command_groups.hpp"
#include "config/config_services.hpp"
#include "config/language_saves.hpp"
#include "core/app_state_access.hpp"
#include "core/settings_text.hpp"
#include "core/text_setting.hpp"
#include "core/ui_language.hpp"
#include "core/ui_texts.hpp"
#include "unicode/text.hpp"

namespace murmurpad::config {
namespace {

namespace asio = boost::asio;
using commands::AsyncCommandCall;
using commands::CommandAnswer;

// `name` is the file inside the settings location and `what` the wording handed to the writer. An
// unknown settings path is returned as an error and nothing is written.
Result<> write_language_file(std::string_view name, std::string_view code, std::string_view what) {
  Result<std::filesystem::path> path = core::settings_file_path(name);
  if (!path) return fail(path.error());
  return core::write_settings_file(*path, code, what);
}

asio::awaitable<CommandAnswer> save_ui_language(AsyncCommandCall call) {
  (void)command_span(call.name);
  const std::string code(unicode::trim(call.args.get<std::string>("language")));
  if (code.empty()) co_return commands::error_answer("UI language setting cannot be empty");
  // Checked before anything is stored, so a code without page texts reaches neither the file nor
  // the running state.
  if (!core::is_page_language(code)) {
    co_return commands::error_answer("Unsupported UI language");
  }
  // The file comes first: if it cannot be written, the command ends with the old language still in
  // use everywhere.
  if (Result<> written = write_language_file("ui_language.txt", code, "UI language"); !written) {
    co_return commands::error_answer(written.error());
  }
  const ConfigServices& services = config_services();
  // The language is held in two places, the application state and the current language of the
  // interface texts. Both are set before the tray menu update and the event, so whoever reacts to
  // those finds the new value.
  services.state.ui_language->set(code);
  core::set_current_ui_language(code);
  // Both callbacks may be unset. Without the first the tray is left alone; without the second the
  // menu is updated as if no recording were running.
  if (services.schedule_tray_menu_update) {
    services.schedule_tray_menu_update(services.is_recording_active && services.is_recording_active(),
                                       false);
  }
  commands::emit_event("ui-language-changed", nlohmann::ordered_json{{"language", code}});
  co_return commands::string_to_json_response("UI language saved successfully");
}

asio::awaitable<CommandAnswer> get_ui_language(AsyncCommandCall call) {
  (void)command_span(call.name);
  co_return commands::to_answer(core::load_ui_language(config_services().state.ui_language->get()));
}

asio::awaitable<CommandAnswer> save_input_language_body(AsyncCommandCall call) {
  // Kept in a variable, unlike in the other commands, because save_input_language attaches its log
  // lines to this span.
  const log::SpanRef span = command_span(call.name);
  if (Result<> saved = save_input_language(call.args.get<std::string>("language"), span); !saved) {
    co_return commands::error_answer(saved.error());
  }
  co_return commands::string_to_json_response("Input language saved successfully");
}

asio::awaitable<CommandAnswer> get_input_language(AsyncCommandCall call) {
  (void)command_span(call.name);
  co_return commands::to_answer(core::load_input_language(config_services().state));
}

}  // namespace

// Holds the whole save, so other code can call it with its own span. Any code that is not blank is
// accepted; unlike the interface language, it is not compared with a list.
Result<> save_input_language(const std::string& language, const log::SpanRef& span) {
  const std::string code(unicode::trim(language));
  if (code.empty()) return fail("Input language setting cannot be empty");
  const core::AppState& state = config_services().state;
  // Read only to choose the log line, for example "zh -> en". An unchanged code is still written
  // to the file.
  const std::optional<std::string> previous = state.input_language->get();
  if (!previous) {
    log::info(kConfigCommandsTarget, "🌐 输入语言设置已初始化: " + code, {}, span);
  } else if (*previous == code) {
    log::info(kConfigCommandsTarget, "🌐 输入语言设置保持不变: " + code, {}, span);
  } else {
    log::info(kConfigCommandsTarget, "🌐 输入语言设置已更改: " + *previous + " -> " + code, {}, span);
  }
  if (Result<> written = write_language_file("input_language.txt", code, "input language");
      !written) {
    return written;
  }
  // Set only after the write succeeded, so the state does not run ahead of the file.
  state.input_language->set(code);
  return {};
}

void register_language_commands() {
  // The command save_input_language is bound to save_input_language_body, since the plain name
  // belongs to the function shared outside this namespace.
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "save_ui_language", .async_body = &save_ui_language},
      {.name = "get_ui_language", .async_body = &get_ui_language},
      {.name = "save_input_language", .async_body = &save_input_language_body},
      {.name = "get_input_language", .async_body = &get_input_language},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::config
