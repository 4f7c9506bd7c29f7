/*
 * Turns the samples of an ended recording into a record with one WAV segment, and writes WAV files
 * to a private temporary directory. The end of a recording takes the samples, checks and measures
 * them, reports silence if asked, then encodes them: gain first, resampling above 16 kHz next, the
 * WAV bytes last. Duration, peak and byte count describe the samples as captured, while the WAV
 * holds the processed ones. The start instant of the recording is shared state kept elsewhere, so
 * it has to be read before it is cleared.
 */
#include "audio/recorded_audio.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <random>

#include "audio/audio_sinks.hpp"
#include "audio/auto_gain.hpp"
#include "audio/log_targets.hpp"
#include "audio/resample.hpp"
#include "audio/wav_writer.hpp"
#include "json/writer.hpp"
#include "log/log.hpp"
#include "os/app_identity.hpp"
#include "os/dirs.hpp"

namespace murmurpad::audio {
namespace {

namespace fs = std::filesystem;

// The shortest decimal text that reads back as the same float, without an exponent.
std::string float_text(float value) {
  // Even the smallest float values, with some 45 decimals in fixed form, fit in 64 characters.
  char text[64];
  auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  if (ec != std::errc()) return std::to_string(value);
  return std::string(text, end);
}

// JSON has no number for NaN or infinity, so these become null.
nlohmann::ordered_json double_or_null(float value) {
  if (!std::isfinite(value)) return nullptr;
  return static_cast<double>(value);
}

// The failure goes out through `checked`, which the caller must test before using the vector. Only
// rates above 16 kHz are converted: 48000 Hz comes down to 16000, while 8000 Hz stays as it is.
std::vector<float> prepared_for_wav(std::span<const float> samples, std::uint32_t sample_rate,
                                    Result<>& checked) {
  // The gain stage's output is ours already: checked in place, not copied once more.
  std::vector<float> gained = apply_auto_gain(samples, sample_rate);
  if (gained.empty()) {
    checked = fail(std::string(kTrimmedEmptyText));
    return {};
  }
  if (sample_rate > kSpeechRate) return resample_to_16k(std::move(gained), sample_rate);
  return gained;
}

// One write may take only part of the bytes: when 60 of 100 are written, the view shrinks to the
// other 40 and the loop goes on. A call interrupted by a signal (EINTR) is repeated, not reported.
Result<> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

std::string uuid_text(const Uuid& id) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < id.size(); ++i) {
    // Hyphens before these bytes group the 32 digits as 8-4-4-4-12, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHex[id[i] >> 4]);
    text.push_back(kHex[id[i] & 0x0F]);
  }
  return text;
}

Uuid new_uuid_v4() {
  std::random_device random;
  Uuid id;
  for (std::size_t i = 0; i < id.size(); i += 4) {
    const std::uint32_t word = random();
    for (std::size_t k = 0; k < 4; ++k) id[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
  }
  // The version and variant bits overwrite random ones: 0xB7 in byte 6 becomes 0x47, 0xFF in byte
  // 8 becomes 0xBF.
  id[6] = static_cast<std::uint8_t>((id[6] & 0x0F) | 0x40);
  id[8] = static_cast<std::uint8_t>((id[8] & 0x3F) | 0x80);
  return id;
}

// A NaN sample is left out of the peak but spreads through the sum, so the RMS becomes NaN.
// Without samples all three values stay 0.
LevelStats level_stats(std::span<const float> samples, std::uint32_t sample_rate) {
  LevelStats stats;
  float sum = 0.0f;
  for (float sample : samples) {
    if (!std::isnan(sample)) stats.peak = std::max(stats.peak, std::abs(sample));
    sum += sample * sample;
  }
  if (!samples.empty()) stats.rms = std::sqrt(sum / static_cast<float>(samples.size()));
  if (sample_rate != 0) {
    stats.duration = static_cast<float>(samples.size()) / static_cast<float>(sample_rate);
  }
  return stats;
}

// All three limits must hold, so half a second of zeros (8000 samples at 16000 Hz) is not silent.
bool is_silent(const LevelStats& stats) {
  // A NaN compares false, so it never counts as silent.
  return stats.peak < 0.005f && stats.duration >= 1.0f && stats.rms < 0.001f;
}

// Drops only the start instant; no samples are touched here.
void clear_last_recording_samples() {
  clear_recording_start_instant();
}

// A steady clock has no calendar time, so the time elapsed since the start is taken off the
// present wall time: a start 90 s ago, asked at 12:01:30, gives 12:00:00. A start in the future
// counts as now.
WallTime recording_start_wall_time(SteadyTime start) {
  const auto elapsed = std::max(std::chrono::steady_clock::now() - start,
                                std::chrono::steady_clock::duration::zero());
  return std::chrono::system_clock::now() -
         std::chrono::duration_cast<std::chrono::system_clock::duration>(elapsed);
}

Result<std::vector<float>> check_audio_samples(std::span<const float> samples,
                                               std::uint32_t sample_rate, bool log) {
  if (samples.empty()) return fail(std::string(kTrimmedEmptyText));
  if (log) {
    const LevelStats stats = level_stats(samples, sample_rate);
    log::info(kAudioTarget, "audio len=" + std::to_string(samples.size()) +
                                " rate=" + std::to_string(sample_rate) + "Hz dur=" +
                                float_text(stats.duration) + "s rms=" + float_text(stats.rms));
    // A quiet recording is only noted in the log; its samples are returned unchanged.
    if (stats.rms < 0.0015f) {
      log::info(kAudioTarget, "audio rms very low (" + float_text(stats.rms) + "), keep raw");
    }
  }
  return std::vector<float>(samples.begin(), samples.end());
}

Result<std::string> encode_wav(std::span<const float> samples, std::uint32_t sample_rate) {
  Result<> checked;
  const std::vector<float> prepared = prepared_for_wav(samples, sample_rate, checked);
  if (!checked) return fail(checked.error());
  // This rate must match the resampling rule of prepared_for_wav, or the file would play at the
  // wrong speed.
  return wav_bytes(prepared, std::min(sample_rate, kSpeechRate));
}

CompletedRecording recording_from_wav(const Uuid& id, std::string wav, std::size_t sample_count,
                                      std::uint32_t sample_rate, WallTime started_at, float peak,
                                      RecordingExtras extras) {
  // The length comes from the captured count and rate, not from the WAV: 72000 samples at 48000 Hz
  // are 1.5 s, or 1500000000 ns. The rate must not be 0.
  const float seconds = static_cast<float>(sample_count) / static_cast<float>(sample_rate);
  const auto duration = std::chrono::nanoseconds(std::llround(static_cast<double>(seconds) * 1e9));
  CompletedRecording audio;
  audio.id = id;
  audio.segments.push_back(AudioSegment{
      .wav_data = std::move(wav), .duration = duration, .sample_rate = kSpeechRate, .channels = 1});
  audio.total_duration = duration;
  // Four bytes for each captured float, not the size of the WAV data: 72000 samples count as
  // 288000.
  audio.sample_bytes = 4 * static_cast<std::uint64_t>(sample_count);
  audio.peak_level = std::min(peak, 1.0f);
  audio.started_at = started_at;
  audio.created_at = std::chrono::system_clock::now();
  audio.extras = std::move(extras);
  return audio;
}

Result<CompletedRecording> build_recorded_audio(const Uuid& id, std::span<const float> samples,
                                                std::uint32_t sample_rate, WallTime started_at,
                                                float peak, RecordingExtras extras) {
  Result<std::string> wav = encode_wav(samples, sample_rate);
  if (!wav) return fail(wav.error());
  return recording_from_wav(id, std::move(*wav), samples.size(), sample_rate, started_at, peak,
                            std::move(extras));
}

boost::asio::awaitable<Result<FinishedRecording>> finish_recording(bool notify_silent) {
  const std::optional<SteadyTime> start = recording_start_instant();
  std::optional<std::chrono::steady_clock::duration> elapsed;
  if (start) {
    // Measured before the samples are taken, so that the time spent on taking them and on encoding
    // is not logged as recording time.
    elapsed = std::max(std::chrono::steady_clock::now() - *start,
                       std::chrono::steady_clock::duration::zero());
  }
  RecordedSamples taken = take_recorded_samples();
  clear_last_recording_samples();
  Result<std::vector<float>> samples = check_audio_samples(taken.samples, taken.sample_rate, true);
  if (!samples) co_return fail(samples.error());

  const LevelStats stats = level_stats(*samples, taken.sample_rate);
  if (notify_silent && is_silent(stats)) {
    if (std::shared_ptr<AudioEventSink> sink = audio_event_sink()) {
      const std::optional<std::string> device = active_input_device_name();
      nlohmann::ordered_json payload = nlohmann::ordered_json::object();
      payload["device"] = device.value_or("默认麦克风");
      payload["permission"] = "unknown";
      payload["duration_secs"] = double_or_null(stats.duration);
      // No null case is needed: is_silent has already required an RMS below 0.001, which NaN and
      // infinity fail.
      payload["rms"] = static_cast<double>(stats.rms);
      payload["max_amplitude"] = double_or_null(stats.peak);
      sink->emit("recording_silent", payload);
    }
  }
  // Both clocks are read together inside the call, so the work done since the recording ended does
  // not shift the result.
  const WallTime started_at =
      start ? recording_start_wall_time(*start) : std::chrono::system_clock::now();
  Result<CompletedRecording> audio =
      build_recorded_audio(new_uuid_v4(), *samples, taken.sample_rate, started_at, stats.peak);
  if (!audio) co_return fail(audio.error());
  if (elapsed) {
    const double seconds = std::chrono::duration<double>(*elapsed).count();
    log::info(kAudioTarget, "recording finished",
              {{"duration_secs", json::to_compact(nlohmann::ordered_json(seconds))}});
  }
  // The samples can be moved only now, because the encoding above reads them through a span.
  co_return FinishedRecording{
      .samples = std::move(*samples), .sample_rate = taken.sample_rate, .audio = std::move(*audio)};
}

Result<fs::path> create_temp_wav_file() {
  Result<fs::path> dir = os::private_temp_dir(os::kAppIdentifier);
  if (!dir) return fail(dir.error());
  // The six X are replaced in place, so the string afterwards holds the real path; the 4 passed
  // below is the length of ".wav".
  std::string name = (*dir / ".tmpXXXXXX.wav").string();
  // mkstemps creates the file exclusively with mode 0600 and never reuses a name.
  const int fd = ::mkstemps(name.data(), 4);
  if (fd < 0) return fail(std::strerror(errno));
  ::close(fd);
  return fs::path(name);
}

Result<> write_temp_wav_file(const fs::path& path, std::string_view wav) {
  // Without O_CREAT the file must already exist, and O_NOFOLLOW refuses a symbolic link in its
  // place.
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  Result<> written = write_all(fd, wav);
  // The descriptor is closed in either case. A close error counts only if the writing succeeded,
  // so the first error is kept.
  if (::close(fd) != 0 && written) written = fail(std::strerror(errno));
  return written;
}

Result<fs::path> save_wav_bytes_to_temp_file(std::string_view wav) {
  Result<fs::path> path = create_temp_wav_file();
  if (!path) return path;
  Result<> written = write_temp_wav_file(*path, wav);
  if (!written) {
    // A failed removal is ignored, so that the caller gets the error of the write.
    std::error_code ec;
    fs::remove(*path, ec);
    return fail(written.error());
  }
  return path;
}

// The samples are taken by value, so the coroutine owns them however late it is run.
boost::asio::awaitable<Result<fs::path>> save_audio_to_wav(std::vector<float> samples,
                                                           std::uint32_t sample_rate) {
  Result<std::string> wav = encode_wav(samples, sample_rate);
  if (!wav) co_return fail(wav.error());
  co_return save_wav_bytes_to_temp_file(*wav);
}

Result<fs::path> save_untrimmed_audio_to_wav(std::span<const float> samples,
                                             std::uint32_t sample_rate) {
  // The resampler takes over its input, so the borrowed samples are copied first.
  std::vector<float> copy(samples.begin(), samples.end());
  if (sample_rate > kSpeechRate) copy = resample_to_16k(std::move(copy), sample_rate);
  return save_wav_bytes_to_temp_file(wav_bytes(copy, std::min(sample_rate, kSpeechRate)));
}

}  // namespace murmurpad::audio
