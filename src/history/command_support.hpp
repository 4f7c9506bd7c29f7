// What the history command bodies share: the blocking-pool wrapper for locked work, the clock,
// and writing files at paths the user chose.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "commands/command_answer.hpp"
#include "commands/command_request.hpp"
#include "core/host_dirs.hpp"
#include "history/history_record.hpp"
#include "runtime/blocking.hpp"
#include "runtime/result.hpp"

namespace murmurpad::history {

inline constexpr std::string_view kHistoryCommandsTarget =
    "murmurpad_speech::modules::commands::history_commands";

// Runs `body` (which answers a CommandAnswer) on the blocking pool: the history lock and the file
// work never block a runtime worker.
template <class Body>
boost::asio::awaitable<commands::CommandAnswer> blocking_answer(Body body) {
  Result<commands::CommandAnswer> answer = co_await runtime::run_blocking(std::move(body));
  if (!answer) co_return commands::error_answer(answer.error());
  co_return std::move(*answer);
}

// The current time of the history's clock.
Timestamp history_now();

// The host directories of the installed manager (the application's own without one).
std::shared_ptr<const core::HostDirs> history_hosts();

// Writes a whole file at a path the user chose: into a temporary file beside it, renamed over it,
// with the process's default permissions, so a failed write never loses the file that was there.
// Failures: "Failed to create file: <cause>", "Failed to write file: <cause>".
Result<> write_user_file(const std::filesystem::path& path, std::string_view text);

// Copies a file the same way, creating the target's missing directories; a copy onto the file
// itself changes nothing. Failures: "Failed to create target directory: <cause>",
// "Failed to export audio: <cause>".
Result<> copy_to_user_file(const std::filesystem::path& source,
                           const std::filesystem::path& target);

// Registers the bodies that change single records (edit, re-polish, polish state,
// re-transcription).
void register_record_edit_commands();

}  // namespace murmurpad::history
