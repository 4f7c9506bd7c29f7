// The audio track of a local media file as a 16 kHz mono 16-bit WAV file, through the ffmpeg
// program. ffmpeg is handed the path as a "file:" input with only the file protocol allowed, so
// a path that reads like a URL, a "concat:" list or a playlist naming URLs never makes it fetch
// anything. The run is bounded in time (the whole process group is killed), and a failed run
// leaves no partial output behind.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "runtime/result.hpp"

namespace murmurpad::sessions {

inline constexpr std::uint32_t kExtractedSampleRate = 16000;

// Failures: "Failed to execute ffmpeg: <cause>" (it cannot be started), "ffmpeg failed: timed out
// after <n> s", "ffmpeg failed: <its standard error>".
Result<> extract_audio_to_wav(const std::string& media_path, const std::filesystem::path& wav_path,
                              std::chrono::milliseconds limit);

}  // namespace murmurpad::sessions
