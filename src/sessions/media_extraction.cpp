/*
 * Builds one ffmpeg command line, runs it under the caller's time limit and turns a failed start,
 * a timeout and a failing exit into distinct error texts.
 */
#include "sessions/media_extraction.hpp"

#include <string_view>
#include <vector>

#include "os/process.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::sessions {

Result<> extract_audio_to_wav(const std::string& media_path, const std::filesystem::path& wav_path,
                              std::chrono::milliseconds limit) {
  // The -y option makes ffmpeg replace a file that already exists at wav_path instead of asking
  // about it.
  const std::vector<std::string> argv = {"ffmpeg",
                                         "-protocol_whitelist",
                                         "file",
                                         "-i",
                                         "file:" + media_path,
                                         "-vn",
                                         "-acodec",
                                         "pcm_s16le",
                                         "-ar",
                                         std::to_string(kExtractedSampleRate),
                                         "-ac",
                                         "1",
                                         "-f",
                                         "wav",
                                         "-y",
                                         wav_path.string()};
  os::ProcessOptions options;
  options.timeout = limit;
  Result<os::ProcessResult> ran = os::run_process(argv, options);
  if (!ran) {
    std::string cause = ran.error();
    // A start error that already carries this prefix loses it, so "Failed to start ffmpeg: not
    // found" becomes "Failed to execute ffmpeg: not found" and not a doubled phrase.
    constexpr std::string_view kPrefix = "Failed to start ffmpeg: ";
    if (cause.starts_with(kPrefix)) cause.erase(0, kPrefix.size());
    return fail("Failed to execute ffmpeg: " + cause);
  }
  if (ran->success()) return {};
  // The error code overload keeps a failed removal from throwing, so the caller still gets the
  // ffmpeg failure.
  std::error_code ignored;
  std::filesystem::remove(wav_path, ignored);
  if (ran->timed_out) {
    // Whole seconds, rounded down: a limit of 1500 ms reads "1 s".
    return fail("ffmpeg failed: timed out after " +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
                " s");
  }
  return fail("ffmpeg failed: " + unicode::from_utf8_lossy(ran->stderr_data));
}

}  // namespace murmurpad::sessions
