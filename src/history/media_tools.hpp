// What file transcription needs around the provider call: the audio track of a video as a
// temporary WAV file (ffmpeg), a media file's duration (ffprobe), and saving a finished transcript
// where the user chose. Both programs are found through PATH, run without a shell, read only the
// local file they are given and are bounded in time.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace murmurpad::history {

inline constexpr std::chrono::milliseconds kFfmpegLimit = std::chrono::minutes(30);
inline constexpr std::chrono::milliseconds kFfprobeLimit = std::chrono::seconds(30);
inline constexpr std::string_view kExtractedPrefix = "murmurpad_extracted_";

// A fresh "murmurpad_extracted_<uuid>.wav" in the private temporary directory.
Result<std::filesystem::path> new_extraction_path();

// Writes the audio of `input` to `output` as 16 kHz mono 16-bit WAV and answers `output`.
// Failures: "Failed to execute ffmpeg: <cause>. Make sure ffmpeg is installed.", "ffmpeg failed:
// timed out after <n> s", "ffmpeg failed: <standard error>"; nothing is left at `output` then.
Result<std::filesystem::path> run_ffmpeg_extraction(const std::string& input,
                                                    const std::filesystem::path& output,
                                                    std::chrono::milliseconds limit = kFfmpegLimit);

// The container duration in seconds. Failures: "Failed to execute ffprobe: <cause>. Make sure
// ffmpeg/ffprobe is installed.", "ffprobe failed: timed out after <n> s", "ffprobe failed:
// <standard error>", "Failed to parse duration '<output>': <reason>".
Result<double> run_ffprobe_duration(const std::string& media_path,
                                    std::chrono::milliseconds limit = kFfprobeLimit);

// The temporary WAV of a video, which then belongs to the caller; on the blocking pool. A file
// name starting with "-" is refused ("Invalid filename: cannot start with '-'") before anything
// runs.
boost::asio::awaitable<Result<std::filesystem::path>> extract_audio_from_video(
    std::string video_path);

// True when the path names a regular file, following symbolic links.
bool is_regular_file(const std::string& path);

// Removes a temporary file; a failure changes nothing.
void remove_temporary(const std::filesystem::path& path);

// Registers the duration and saving commands.
void register_media_commands();

}  // namespace murmurpad::history
