// resolve_style and match_current_style: the style a style mode, or the window in front, stands
// for. Every call reads the style files anew and asks the window manager anew.
#include "styles/style_mode_commands.hpp"

#include <fmt/format.h>

#include <array>

#include "commands/command_bodies.hpp"
#include "core/style_mode.hpp"
#include "log/log.hpp"
#include "styles/front_style.hpp"
#include "styles/front_window.hpp"
#include "styles/style_command_groups.hpp"
#include "styles/style_command_support.hpp"
#include "styles/style_types.hpp"
#include "styles/styles_log.hpp"
#include "styles/styles_storage.hpp"
#include "unicode/text.hpp"

namespace fs = std::filesystem;

namespace murmurpad::styles {
namespace {

using commands::AsyncCommandCall;
using commands::CommandAnswer;

// The associations as a debug listing: {Personal: ["WeChat"], Coding: ["Code", "Vim"]}.
std::string type_apps_debug(const TypeApps& apps) {
  std::string out = "{";
  for (const auto& [type, names] : apps) {
    // More than the opening brace means that an entry has already been written, so a comma is due.
    // An empty map gives "{}".
    if (out.size() > 1) out += ", ";
    out += std::string(scene_type_log_name(type)) + ": [";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i != 0) out += ", ";
      out += unicode::debug_quoted(names[i]);
    }
    out += "]";
  }
  return out + "}";
}

void log_type_defaults(const std::vector<StyleType>& types, const std::vector<Style>& styles) {
  // Leaves early when info logging is off, which saves looking up a style for each type just to
  // drop the text.
  if (!log::enabled(log::Level::info, kCommandsLogTarget)) return;
  for (const StyleType& type : types) {
    const Style* style =
        type.default_style_id ? style_with_id(styles, *type.default_style_id) : nullptr;
    log::info(kCommandsLogTarget, "🎨 [Styles] Type default",
              {{"type_id", std::string(scene_type_log_name(type.id))},
               {"default_style_id", type.default_style_id.value_or("<none>")},
               {"default_style_name", style != nullptr ? style->name : "<missing>"}});
  }
}

// No match is an ordinary value here; only a failed Result becomes an error answer.
CommandAnswer answer_style(const Result<std::optional<Style>>& style) {
  if (!style) return commands::error_answer(style.error());
  return commands::value_answer(optional_style_json(*style));
}

// None answers null, Specific looks up its id, and any other kind is matched against the front
// window.
CommandAnswer resolve(const core::StyleMode& mode) {
  if (mode.kind == core::StyleMode::Kind::None) return commands::null_answer();
  if (mode.kind == core::StyleMode::Kind::Specific) {
    Result<fs::path> dir = command_styles_dir();
    if (!dir) return commands::error_answer(dir.error());
    StylesResult<Style> found = find_style_by_id(*dir, mode.style_id);
    if (found) return commands::value_answer(to_json(*found));
    // Whatever error the lookup gives, the command goes on with the window match, so a mode that
    // names a deleted style still yields a usable style. A missing data directory, in contrast,
    // has already ended the command above.
    log::warn(kCommandsLogTarget, fmt::format("Style {} not found: {}, falling back to auto",
                                              mode.style_id, found.error().display()));
  }
  return answer_style(match_current_window_style(probe_front_window));
}

// The mode is decoded before the job is built, so a malformed argument is answered without reading
// a file or asking for the window.
boost::asio::awaitable<CommandAnswer> resolve_style(AsyncCommandCall call) {
  Result<core::StyleMode> mode =
      commands::record_argument<core::StyleMode>(call.args, "styleMode", call.name);
  if (!mode) return answer_now(commands::error_answer(mode.error()));
  const core::StyleMode chosen = *mode;
  auto job = [chosen] { return resolve(chosen); };
  return answer_on_blocking_pool(std::move(job));
}

boost::asio::awaitable<CommandAnswer> match_current_style(AsyncCommandCall) {
  // The job captures nothing: files and window are read when it runs, so the answer reflects the
  // window in front at that moment, not when the command arrived.
  auto job = [] { return answer_style(match_current_window_style(probe_front_window)); };
  return answer_on_blocking_pool(std::move(job));
}

}  // namespace

// The window comes from `probe`, so the caller decides how it is found. Errors are kept for the
// data directory and the three style files; a window that cannot be read and a match without a
// style both give an empty success.
Result<std::optional<Style>> match_current_window_style(const FrontWindowProbe& probe) {
  Result<fs::path> dir = command_styles_dir();
  if (!dir) return fail(dir.error());
  // The files come first, so that a broken file is reported even with no window in front.
  StylesResult<std::vector<Style>> styles = load_styles(*dir);
  if (!styles) return fail(styles.error().display());
  StylesResult<std::vector<StyleType>> types = load_types_config(*dir);
  if (!types) return fail(types.error().display());
  StylesResult<TypeApps> apps = read_type_apps_file(*dir);
  if (!apps) return fail(apps.error().display());

  // The three loaded values stay unchanged from here on, because the pointers used below lead into
  // the style list.
  Result<FrontWindow> window = probe();
  if (!window) {
    log::warn(kCommandsLogTarget, "Failed to get foreground window: " + window.error());
    // Having no readable window is a normal state of the desktop, so it is logged as a warning and
    // answered as no style.
    return std::optional<Style>();
  }
  log::info(kCommandsLogTarget, "🎨 [Styles] Matching current window",
            {{"app_name", window->app_name}, {"title", window->title}});
  if (!apps->empty()) {
    log::info(kCommandsLogTarget, "🎨 [Styles] User type apps",
              {{"user_type_apps", type_apps_debug(*apps)}});
  } else {
    log::info(kCommandsLogTarget, "🎨 [Styles] No user type apps configured");
  }
  log_type_defaults(*types, *styles);

  const std::optional<std::string> matched = match_style_for_app(*styles, *types, *window, *apps);
  const Style* chosen = nullptr;
  if (matched) {
    // The matched id may come from a type's default and name a style that is not in the list. The
    // pointer is then null and the answer is none; no other style is put in its place.
    chosen = style_with_id(*styles, *matched);
  } else {
    for (const Style& style : *styles) {
      if (style.type_id == SceneType::Other) {
        chosen = &style;
        break;
      }
    }
  }
  if (chosen == nullptr) return std::optional<Style>();
  // Copies the style, since `chosen` points into the local list, which is destroyed on return.
  return std::optional<Style>(*chosen);
}

// Adds the two mode commands to the command table. Their bodies have internal linkage and are
// reached through these pointers.
void register_style_mode_commands() {
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "resolve_style", .async_body = &resolve_style},
      {.name = "match_current_style", .async_body = &match_current_style},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::styles
