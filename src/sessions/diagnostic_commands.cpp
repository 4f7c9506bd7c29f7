// Two commands for trying parts of the transcription road on their own: the final trim before
// typing, and a media file's audio track transcribed by the current provider outside any
// session. ffmpeg is handed a local file only (no network or other protocols) and is bounded in
// time; its output and the WAV sent to the provider live in the private temporary directory and
// are removed after use.
#include <sndfile.h>

#include <algorithm>
#include <filesystem>

#include "audio/recorded_audio.hpp"
#include "os/app_identity.hpp"
#include "os/dirs.hpp"
#include "output/text_injection.hpp"
#include "runtime/blocking.hpp"
#include "sessions/media_extraction.hpp"
#include "sessions/recording_queries.hpp"

namespace murmurpad::sessions {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kFfmpegLimit = 10min;

// Removes the file when the scope ends, whatever happened.
struct RemovedAtEnd {
  fs::path path;
  ~RemovedAtEnd() {
    std::error_code ignored;
    fs::remove(path, ignored);
  }
};

Result<std::vector<float>> read_wav_samples(const fs::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return fail("Failed to open WAV file: " + std::string(sf_strerror(nullptr)));
  // Integer samples come scaled to [-1, 1) by 2^(bits - 1); float samples as they are.
  std::vector<float> samples(static_cast<std::size_t>(info.frames) *
                             static_cast<std::size_t>(info.channels));
  const sf_count_t read =
      sf_read_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
  // What could not be read counts as silence.
  std::fill(samples.begin() + static_cast<std::ptrdiff_t>(std::max<sf_count_t>(read, 0)),
            samples.end(), 0.0F);
  return samples;
}

}  // namespace

std::string test_punctuation_normalization(std::string_view text) {
  return "原文: '" + std::string(text) + "'\n处理后: '" + std::string(output::trim_text_end(text)) +
         "'";
}

Result<std::vector<float>> extract_media_audio_samples(const std::string& media_path,
                                                       std::chrono::milliseconds limit) {
  Result<fs::path> dir = os::private_temp_dir(os::kAppIdentifier);
  if (!dir) return fail(dir.error());
  const RemovedAtEnd extracted{*dir / ("extracted_" + new_uuid_text() + ".wav")};
  if (Result<> ran = extract_audio_to_wav(media_path, extracted.path, limit); !ran) {
    return fail(std::move(ran.error()));
  }
  return read_wav_samples(extracted.path);
}

asio::awaitable<Result<std::string>> test_mp4_audio(Env env, std::string media_path) {
  // A named step: g++ 12 destroys twice the captures of a lambda written inside an awaited call.
  auto extract = [media_path] { return extract_media_audio_samples(media_path, kFfmpegLimit); };
  Result<Result<std::vector<float>>> extracted = co_await runtime::run_blocking(std::move(extract));
  if (!extracted) co_return fail(extracted.error());
  if (!*extracted) co_return fail(extracted->error());
  Result<fs::path> wav =
      co_await audio::save_audio_to_wav(std::move(**extracted), kExtractedSampleRate);
  if (!wav) co_return fail(wav.error());
  const RemovedAtEnd sent{*wav};
  Result<std::string> text =
      co_await env->transcription->transcribe_file_with_current_provider(wav->string());
  if (!text) co_return fail(text.error());
  co_return "从MP4文件 '" + media_path + "' 转录结果: " + *text;
}

}  // namespace murmurpad::sessions
