// What the style command bodies share: the styles directory of the application-data directory,
// the hand-off of file and desktop work to the blocking pool, and the JSON of their answers.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "commands/command_answer.hpp"
#include "commands/command_args.hpp"
#include "commands/command_request.hpp"
#include "runtime/blocking.hpp"
#include "runtime/exception_text.hpp"
#include "runtime/result.hpp"
#include "styles/app_icon_error.hpp"
#include "styles/scene_type.hpp"
#include "styles/style.hpp"
#include "styles/styles_error.hpp"

namespace murmurpad::styles {

// The application-data directory, or "Failed to get app data dir: …".
Result<std::filesystem::path> command_data_dir();
// Its "styles" directory, with the same failure.
Result<std::filesystem::path> command_styles_dir();

// Runs `job`, which gives the command's answer, on the blocking pool: the style files are read
// and written under their locks and the desktop is asked through blocking calls, which must not
// hold up the runtime's workers. A job that ends abnormally answers "Task join error: " and the
// failure.
template <class Job>
boost::asio::awaitable<commands::CommandAnswer> answer_on_blocking_pool(Job job) {
  Result<commands::CommandAnswer> answer = co_await runtime::run_blocking(std::move(job));
  if (!answer) co_return commands::error_answer("Task join error: " + answer.error());
  co_return std::move(*answer);
}

boost::asio::awaitable<commands::CommandAnswer> answer_now(commands::CommandAnswer answer);

// One step of a command run as its own guarded task: an exception escaping it is the step's
// failure text, as a failed blocking task would be, so the command can log it and go on.
template <class Step>
Result<std::invoke_result_t<Step&>> run_guarded(Step&& step) {
  try {
    return std::forward<Step>(step)();
  } catch (...) {
    return fail(runtime::exception_text(std::current_exception()));
  }
}

// A scene-type argument (the dispatcher has made sure it is present).
Result<SceneType> scene_type_argument(const commands::CommandArgs& args, std::string_view key,
                                      std::string_view command);

// The icon directory of the data directory, created when missing.
AppIconResult<std::filesystem::path> prepared_icon_dir(const std::filesystem::path& data_dir);

// Converts the icon of `id` into the cache and gives its relative path. A failed conversion is
// logged as `failure` + `subject` + ": " + the error (a step that ended abnormally as "Task join
// error for <subject>: …") and gives none.
std::optional<std::string> extract_icon_logged(const std::filesystem::path& icon_dir,
                                               const std::string& id, std::string_view failure,
                                               std::string_view subject);

commands::CommandAnswer style_error_answer(const StylesError& error);

nlohmann::ordered_json optional_style_json(const std::optional<Style>& style);

}  // namespace murmurpad::styles
