/*
 * Shared helpers for the style commands: they locate the data folders, read a scene type argument,
 * extract icons and shape answers. Folder errors are passed back to the caller, whereas a failed
 * icon extraction is logged and becomes an empty optional, so a command can carry on without the
 * icon.
 */
#include "styles/style_command_support.hpp"

#include <fmt/format.h>

#include "core/config_dir.hpp"
#include "log/log.hpp"
#include "styles/app_icons.hpp"
#include "styles/styles_log.hpp"

namespace fs = std::filesystem;

namespace murmurpad::styles {

Result<fs::path> command_data_dir() {
  return core::app_data_dir();
}

Result<fs::path> command_styles_dir() {
  Result<fs::path> data = command_data_dir();
  if (!data) return data;
  return *data / "styles";
}

// Takes the answer by value so that it lives in the coroutine frame until it is awaited.
boost::asio::awaitable<commands::CommandAnswer> answer_now(commands::CommandAnswer answer) {
  co_return answer;
}

Result<SceneType> scene_type_argument(const commands::CommandArgs& args, std::string_view key,
                                      std::string_view command) {
  return commands::record_argument<SceneType>(args, key, command);
}

AppIconResult<fs::path> prepared_icon_dir(const fs::path& data_dir) {
  const fs::path dir = icon_dir_of(data_dir);
  if (AppIconResult<> made = ensure_icon_dir(dir); !made) return std::unexpected(made.error());
  return dir;
}

std::optional<std::string> extract_icon_logged(const fs::path& icon_dir, const std::string& id,
                                               std::string_view failure, std::string_view subject) {
  // Two layers of failure come back: the outer one from the guarded run, the inner one from the
  // extraction, so the outer must be checked first.
  auto converted = run_guarded([&] { return extract_app_icon(id, icon_file_path(icon_dir, id)); });
  if (!converted) {
    log::warn(kCommandsLogTarget,
              fmt::format("Task join error for {}: {}", subject, converted.error()));
    return std::nullopt;
  }
  // The failure text is joined directly to the subject, so it has to bring its own separator.
  if (!*converted) {
    log::warn(kCommandsLogTarget,
              fmt::format("{}{}: {}", failure, subject, converted->error().display()));
    return std::nullopt;
  }
  return relative_icon_path(id);
}

commands::CommandAnswer style_error_answer(const StylesError& error) {
  return commands::error_answer(error.display());
}

// A missing style becomes JSON null.
nlohmann::ordered_json optional_style_json(const std::optional<Style>& style) {
  return style ? to_json(*style) : nlohmann::ordered_json(nullptr);
}

}  // namespace murmurpad::styles
