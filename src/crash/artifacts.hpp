// The files of the crash directory: which names are crash logs and dumps, and how many of them
// stay. Crash logs are written by the crash hook; dumps are only ever cleaned up and listed.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"

namespace murmurpad::crash {

inline constexpr std::string_view kCrashArtifactsTarget =
    "murmurpad_speech_shell::modules::crash_artifacts";

inline constexpr std::size_t kKeptArtifactsPerKind = 10;
inline constexpr std::chrono::seconds kArtifactRetention{1'209'600};  // 14 days
inline constexpr std::uintmax_t kCrashLogBudgetBytes = 20'971'520;    // 20 MiB
inline constexpr std::uintmax_t kNoByteLimit = std::numeric_limits<std::uintmax_t>::max();

// "crash-<id>.log"
bool is_crash_log_name(std::string_view name);
// "Murmurpad-<anything>.dmp"
bool is_dump_name(std::string_view name);

struct ArtifactFile {
  std::filesystem::path path;
  std::filesystem::file_time_type modified;
  std::uintmax_t size = 0;
};

// Keeps, newest first (equal times in list order), a file while it is among the first ten, not
// modified before `cutoff` and within `byte_limit` together with the files kept before it;
// deletes the others, ignoring deletion errors.
void prune_artifact_files(std::vector<ArtifactFile> files, std::filesystem::file_time_type cutoff,
                          std::uintmax_t byte_limit);

// Prunes the crash logs (within 20 MiB) and the dumps (no size limit) of the directory, with a
// cut-off of 14 days before now. A missing directory is left alone. Failure: "Failed to read
// crash artifacts directory <dir>: <cause>".
Result<> cleanup_crash_artifacts(const std::filesystem::path& dir);

}  // namespace murmurpad::crash
