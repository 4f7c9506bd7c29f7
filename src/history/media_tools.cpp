/*
 * Runs ffmpeg and ffprobe for media files and saves transcripts, turning failures into the texts
 * the page shows. Slow work goes to the blocking pool: a coroutine checks its input, moves a job
 * object that owns its strings to the pool and awaits a nested result, whose outer layer reports
 * the pool and whose inner layer reports the job. Extraction hands its temporary file to the
 * caller, who has to remove it.
 */
#include "history/media_tools.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "commands/command_answer.hpp"
#include "commands/command_args.hpp"
#include "commands/command_bodies.hpp"
#include "history/command_support.hpp"
#include "os/app_identity.hpp"
#include "os/dirs.hpp"
#include "os/process.hpp"
#include "runtime/blocking.hpp"
#include "sessions/media_extraction.hpp"
#include "sessions/trace_context.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::history {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using commands::AsyncCommandCall;
using commands::CommandAnswer;

std::string seconds_text(std::chrono::milliseconds limit) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count());
}

// The number as a decimal float, with the reasons the front end has always been shown.
Result<double> parse_duration(std::string_view text) {
  if (text.empty()) return fail("cannot parse float from empty string");
  std::string_view digits = text;
  // std::from_chars does not accept a leading plus, so it is taken off first.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  double value = 0.0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The sign comparison rejects "+-5", which would otherwise pass as -5 once the plus is gone. A
  // lone "+" leaves no digits, and "12.5s" stops before the end of the text.
  if (digits.empty() || digits.starts_with('-') != text.starts_with('-') ||
      end != digits.data() + digits.size() || error == std::errc::invalid_argument) {
    return fail("invalid float literal");
  }
  // Out of range: the nearest representable value, as a float parser rounds.
  if (error == std::errc::result_out_of_range) return std::strtod(std::string(digits).c_str(), nullptr);
  return value;
}

// Owns copies of both values, because it runs on another thread than the coroutine that creates
// it.
struct Extraction {
  Extraction(std::string input_value, fs::path output_value)
      : input(std::move(input_value)), output(std::move(output_value)) {}
  Result<fs::path> operator()() const { return run_ffmpeg_extraction(input, output); }
  std::string input;
  fs::path output;
};

struct Probe {
  explicit Probe(std::string path_value) : path(std::move(path_value)) {}
  Result<double> operator()() const { return run_ffprobe_duration(path); }
  std::string path;
};

asio::awaitable<CommandAnswer> get_audio_duration(AsyncCommandCall call) {
  const std::string path = call.args.get<std::string>("filePath");
  if (!is_regular_file(path)) {
    co_return commands::error_answer("File not found or not a regular file: " + path);
  }
  Probe job(path);
  // The outer result fails when the pool could not deliver the job's answer, the inner one when
  // ffprobe or the parsing of its output failed.
  Result<Result<double>> probed = co_await runtime::run_blocking(std::move(job));
  if (!probed) co_return commands::error_answer("Task join error: " + probed.error());
  if (!*probed) co_return commands::error_answer(probed->error());
  // JSON has no infinity or NaN, and parse_duration can return both, for example infinity for
  // "1e999"; the page gets null instead.
  if (!std::isfinite(**probed)) co_return commands::null_answer();
  co_return commands::value_answer(**probed);
}

CommandAnswer save_result(const std::string& path, const std::string& content) {
  Result<> written = write_user_file(path, content);
  if (written) return commands::null_answer();
  // The writer names the step that failed; the page is shown the cause alone.
  const std::string& error = written.error();
  // Cuts at the first ": " only, so "step: cause: detail" reaches the page as "Failed to save
  // file: cause: detail".
  const std::size_t colon = error.find(": ");
  return commands::error_answer("Failed to save file: " +
                                (colon == std::string::npos ? error : error.substr(colon + 2)));
}

asio::awaitable<CommandAnswer> save_transcription_result(AsyncCommandCall call) {
  const std::string path = call.args.get<std::string>("filePath");
  const std::string content = call.args.get<std::string>("content");
  // This is a plain function that returns before the job has to run, so the closure captures
  // copies and not references to the locals.
  auto job = [path, content] { return save_result(path, content); };
  return blocking_answer(std::move(job));
}

}  // namespace

Result<fs::path> new_extraction_path() {
  Result<fs::path> dir = os::private_temp_dir(os::kAppIdentifier);
  if (!dir) return fail(std::move(dir.error()));
  // Only the name is made here, not the file. The fresh UUID keeps parallel extractions from
  // writing to the same path.
  return *dir / (std::string(kExtractedPrefix) + sessions::new_uuid_text() + ".wav");
}

Result<fs::path> run_ffmpeg_extraction(const std::string& input, const fs::path& output,
                                       std::chrono::milliseconds limit) {
  Result<> ran = sessions::extract_audio_to_wav(input, output, limit);
  if (ran) return output;
  // The installation hint fits just the case where ffmpeg could not be started; timeouts and
  // ffmpeg's own errors pass through unchanged. The test depends on the exact wording of the
  // extraction's error.
  if (ran.error().starts_with("Failed to execute ffmpeg: ")) {
    return fail(ran.error() + ". Make sure ffmpeg is installed.");
  }
  return fail(std::move(ran.error()));
}

Result<double> run_ffprobe_duration(const std::string& media_path,
                                    std::chrono::milliseconds limit) {
  // Only the local file is read: a path that reads like a URL or a protocol is not followed.
  const std::vector<std::string> argv = {"ffprobe",
                                         "-v",
                                         "error",
                                         "-protocol_whitelist",
                                         "file",
                                         "-show_entries",
                                         "format=duration",
                                         "-of",
                                         "default=noprint_wrappers=1:nokey=1",
                                         "--",
                                         "file:" + media_path};
  os::ProcessOptions options;
  options.timeout = limit;
  Result<os::ProcessResult> ran = os::run_process(argv, options);
  if (!ran) {
    std::string cause = ran.error();
    constexpr std::string_view kPrefix = "Failed to start ffprobe: ";
    // The prefix is removed so that the message does not name the same failed start twice.
    if (cause.starts_with(kPrefix)) cause.erase(0, kPrefix.size());
    return fail("Failed to execute ffprobe: " + cause + ". Make sure ffmpeg/ffprobe is installed.");
  }
  // Tested before the exit status, so a run stopped by the limit is reported as a timeout and not
  // by whatever it had printed to standard error.
  if (ran->timed_out) return fail("ffprobe failed: timed out after " + seconds_text(limit) + " s");
  if (!ran->success()) return fail("ffprobe failed: " + unicode::from_utf8_lossy(ran->stderr_data));
  const std::string printed = unicode::from_utf8_lossy(ran->stdout_data);
  // The printed number ends in a line break, which parse_duration would reject: "12.5\n" has to
  // become "12.5" first.
  const std::string_view trimmed = unicode::trim(printed);
  Result<double> seconds = parse_duration(trimmed);
  if (!seconds) {
    return fail("Failed to parse duration '" + std::string(trimmed) + "': " + seconds.error());
  }
  return seconds;
}

asio::awaitable<Result<fs::path>> extract_audio_from_video(std::string video_path) {
  Result<fs::path> output = new_extraction_path();
  if (!output) co_return fail(std::move(output.error()));
  // Looks at the last path component, so "/videos/-a.mp4" is refused although the whole path does
  // not begin with a dash.
  if (fs::path(video_path).filename().string().starts_with('-')) {
    co_return fail("Invalid filename: cannot start with '-'");
  }
  Extraction job(std::move(video_path), std::move(*output));
  Result<Result<fs::path>> extracted = co_await runtime::run_blocking(std::move(job));
  if (!extracted) co_return fail("Task join error: " + extracted.error());
  co_return std::move(*extracted);
}

bool is_regular_file(const std::string& path) {
  // The error_code overload does not throw for a file system error; a missing or unreachable path
  // simply answers false.
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

void remove_temporary(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

void register_media_commands() {
  static constexpr std::array kBodies = std::to_array<commands::NamedBody>({
      {.name = "get_audio_duration", .async_body = &get_audio_duration},
      {.name = "save_transcription_result", .async_body = &save_transcription_result},
  });
  commands::register_command_bodies(kBodies);
}

}  // namespace murmurpad::history
