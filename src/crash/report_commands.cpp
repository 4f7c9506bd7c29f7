/*
 * Implements the crash report commands as coroutines over blocking jobs. Each coroutine passes its
 * file work to run_blocking, awaits the joined result and lets job_answer turn it into the
 * command's answer. The jobs share no state: each one looks up the crash directory afresh, then
 * lists it, opens it or exports it.
 */
#include "crash/report_commands.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "commands/command_answer.hpp"
#include "commands/command_bodies.hpp"
#include "crash/bundle.hpp"
#include "crash/report_list.hpp"
#include "plugins/opener.hpp"
#include "runtime/blocking.hpp"
#include "unicode/text.hpp"

namespace murmurpad::crash {
namespace {

namespace fs = std::filesystem;
using commands::AsyncCommandCall;
using commands::CommandAnswer;

// A job's own error reaches the page unchanged; only a failed job gets the command's prefix.
CommandAnswer job_answer(Result<Result<nlohmann::ordered_json>> joined, std::string_view prefix) {
  // The outer Result says whether the job ran to completion, the inner one what it returned. An
  // inner "Failed to read crash directory: ..." therefore does not get a second prefix.
  if (!joined) return commands::error_answer(std::string(prefix) + joined.error());
  return commands::to_answer(std::move(*joined));
}

// Does not create the directory: when it is missing, read_crash_dir returns an empty listing and
// the page gets empty arrays.
Result<nlohmann::ordered_json> list_reports() {
  Result<fs::path> dir = crash_reports_dir();
  if (!dir) return fail(dir.error());
  Result<CrashDirListing> listing = read_crash_dir(*dir);
  if (!listing) return fail(listing.error());
  return crash_reports_json(*dir, *listing);
}

boost::asio::awaitable<CommandAnswer> list_crash_reports(AsyncCommandCall) {
  co_return job_answer(co_await runtime::run_blocking(list_reports),
                       "Failed to list crash reports: ");
}

// Crash logs can hold what the user dictated, so a directory we create is private.
Result<> create_private_dirs(const fs::path& dir) {
  std::error_code error;
  if (fs::is_directory(dir, error)) return {};
  // Parents are made first. The recursion stops at a directory that exists, or where the path has
  // no further parent, as at the root.
  if (const fs::path parent = dir.parent_path(); !parent.empty() && parent != dir) {
    if (Result<> made = create_private_dirs(parent); !made) return made;
  }
  // EEXIST is accepted because something else may create the directory between the check above and
  // this call.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(std::strerror(errno));
  return {};
}

Result<nlohmann::ordered_json> open_reports_dir() {
  Result<fs::path> dir = crash_reports_dir();
  if (!dir) return fail(dir.error());
  // On a fresh profile no crash has made the directory yet, so it is created before the opener is
  // given it.
  if (Result<> made = create_private_dirs(*dir); !made) {
    return fail("Failed to create crash directory: " + made.error());
  }
  if (Result<> opened = plugins::open_folder(*dir); !opened) {
    return fail("Failed to open crash reports folder: " + opened.error());
  }
  // Becomes JSON null: success carries no data.
  return nullptr;
}

boost::asio::awaitable<CommandAnswer> open_crash_reports_dir(AsyncCommandCall) {
  co_return job_answer(co_await runtime::run_blocking(open_reports_dir),
                       "Failed to open crash reports folder: ");
}

boost::asio::awaitable<CommandAnswer> export_crash_reports_bundle(AsyncCommandCall call) {
  std::string destination(unicode::trim(call.args.get<std::string>("destinationPath")));
  // Checked after trimming, so a path of spaces is refused here before a job is started.
  if (destination.empty()) co_return commands::error_answer("Destination path is required");
  // Captures the destination by copy, so the job owns its string wherever it runs.
  auto job = [destination]() -> Result<nlohmann::ordered_json> {
    Result<fs::path> dir = crash_reports_dir();
    if (!dir) return fail(dir.error());
    if (Result<> exported = export_crash_bundle(*dir, destination); !exported) {
      return fail(exported.error());
    }
    return destination;
  };
  co_return job_answer(co_await runtime::run_blocking(std::move(job)),
                       "Failed to export crash reports bundle: ");
}

}  // namespace

void register_crash_commands() {
  // Static storage keeps the table alive after this function returns.
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "list_crash_reports", .async_body = &list_crash_reports},
      {.name = "open_crash_reports_dir", .async_body = &open_crash_reports_dir},
      {.name = "export_crash_reports_bundle", .async_body = &export_crash_reports_bundle},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::crash
