// The end of a recording: the collected samples become a CompletedRecording, one segment holding
// the recording as a 16-bit mono WAV of at most 16 kHz (after the optional gain control), with its
// duration, peak and times. The same building blocks serve the transcription system.
#pragma once

#include <array>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/persistent_audio_manager.hpp"
#include "runtime/result.hpp"

namespace murmurpad::audio {

inline constexpr std::string_view kTrimmedEmptyText = "audio.error.trimmed_empty";

using Uuid = std::array<std::uint8_t, 16>;
using WallTime = std::chrono::system_clock::time_point;

// A random (version 4) UUID.
Uuid new_uuid_v4();
// The hyphenated lower-case form: "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx".
std::string uuid_text(const Uuid& id);

struct AudioSegment {
  std::string wav_data;  // a complete WAV file
  std::chrono::nanoseconds duration{0};
  std::uint32_t sample_rate = 16000;  // always 16000, whatever the WAV file states
  std::uint16_t channels = 1;
};

// Text of a recording transcribed before it ended, with where it came from
// ("eager_transcription").
struct PreTranscribedText {
  std::string text;
  std::string source;
};

// What the transcription system adds to a recording; carried unchanged.
struct RecordingExtras {
  // The copy of the recording kept for the history.
  std::optional<std::string> history_audio_path;
  std::optional<std::string> request_id;
  // The session's lower-case hyphenated id; empty for a recording outside the session pool.
  std::string session_id;
  std::uint64_t session_generation = 0;
};

// A finished recording, ready for the transcription queue: its WAV segments and what is known of
// it.
struct CompletedRecording {
  Uuid id{};
  std::vector<AudioSegment> segments;
  std::optional<PreTranscribedText> pre_transcribed;
  std::chrono::nanoseconds total_duration{0};
  std::optional<std::uint64_t> sample_bytes;
  float peak_level = 0.0f;
  WallTime started_at;
  WallTime created_at;
  RecordingExtras extras;
};

// The captured samples (before gain control), the capture rate and the record built from them.
struct FinishedRecording {
  std::vector<float> samples;
  std::uint32_t sample_rate = 0;
  CompletedRecording audio;
};

struct LevelStats {
  float peak = 0.0f;      // largest absolute value, NaN ignored
  float rms = 0.0f;       // sqrt(sum of squares / count)
  float duration = 0.0f;  // seconds; 0 for a rate of 0
};
LevelStats level_stats(std::span<const float> samples, std::uint32_t sample_rate);

// A recording of at least one second whose peak is below 0.005 and RMS below 0.001.
bool is_silent(const LevelStats& stats);

// Takes the collected samples, checks them, tells the front end about a silent recording
// ("recording_silent", when `notify_silent`) and builds the record. Error:
// "audio.error.trimmed_empty" for an empty recording, or the WAV encoding's.
boost::asio::awaitable<Result<FinishedRecording>> finish_recording(bool notify_silent);

void clear_last_recording_samples();

// A copy of the samples, or "audio.error.trimmed_empty" when there are none. With `log`, the
// length, rate, duration and RMS are logged.
Result<std::vector<float>> check_audio_samples(std::span<const float> samples,
                                               std::uint32_t sample_rate, bool log);

// The WAV file of a recording: gain control, the check, resampling above 16 kHz.
Result<std::string> encode_wav(std::span<const float> samples, std::uint32_t sample_rate);

// The one-segment recording of an already encoded WAV file of `sample_count` samples at
// `sample_rate`.
CompletedRecording recording_from_wav(const Uuid& id, std::string wav, std::size_t sample_count,
                                      std::uint32_t sample_rate, WallTime started_at, float peak,
                                      RecordingExtras extras = {});
Result<CompletedRecording> build_recorded_audio(const Uuid& id, std::span<const float> samples,
                                                std::uint32_t sample_rate, WallTime started_at,
                                                float peak, RecordingExtras extras = {});

// Writes the WAV into a new file ".tmp<6 random>.wav" in the private temporary directory (created
// exclusively, owner-only) and answers its path; the caller owns the file. No file is left behind
// on failure.
boost::asio::awaitable<Result<std::filesystem::path>> save_audio_to_wav(std::vector<float> samples,
                                                                        std::uint32_t sample_rate);
// Writes the bytes of a WAV file into a new ".tmp<6 random>.wav" file the same way.
Result<std::filesystem::path> save_wav_bytes_to_temp_file(std::string_view wav);
// The two steps of the above for a caller that tells their failures apart: an empty new
// ".tmp<6 random>.wav" file (the caller owns it), then the bytes written into that file.
Result<std::filesystem::path> create_temp_wav_file();
Result<> write_temp_wav_file(const std::filesystem::path& path, std::string_view wav);
// The same without gain control or the emptiness check: the samples as captured (resampled above
// 16 kHz); no samples give a WAV file without samples.
Result<std::filesystem::path> save_untrimmed_audio_to_wav(std::span<const float> samples,
                                                          std::uint32_t sample_rate);

WallTime recording_start_wall_time(SteadyTime start);

}  // namespace murmurpad::audio
