// The files that keep an unfinished dictation findable when the process is killed outright: one
// "<data dir>/unfinished_dictations/<name of its history copy>.json" per dictation, written and
// flushed before its request leaves and locked (flock) by the process holding it for as long as
// it does. A file that is left and that no living process locks names a dictation whose process
// ended without its exit sequence (SIGKILL, a power cut); the next start records it in the
// history as the exit records the dictations it gives up on.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"
#include "transcription/system_services.hpp"

namespace murmurpad::transcription {

// The written and locked file of one dictation; the lock ends when the object goes.
class UnfinishedDictationFile {
 public:
  UnfinishedDictationFile() = default;
  UnfinishedDictationFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  UnfinishedDictationFile(UnfinishedDictationFile&& other) noexcept;
  UnfinishedDictationFile& operator=(UnfinishedDictationFile&& other) noexcept;
  ~UnfinishedDictationFile();

  // Removes the file: the dictation is no longer unfinished.
  void remove();

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// Writes the file of the dictation whose history copy `entry.audio_path` names; failures are
// logged and answer an object that holds nothing.
UnfinishedDictationFile write_unfinished_dictation_file(const HistoryEntry& entry);

// The text of a dictation's file, and the dictation a file's text names: refused unless it is a
// JSON object whose "audio_path" is a string (fields of another type read as their defaults).
std::string unfinished_dictation_text(const HistoryEntry& entry);
Result<HistoryEntry> parse_unfinished_dictation(std::string_view text);

// Records, through `record`, every dictation whose file no living process holds, and removes its
// file once recorded (or once its audio is gone); answers how many it recorded.
std::size_t recover_unfinished_dictation_files(const std::function<Result<>(HistoryEntry)>& record);

}  // namespace murmurpad::transcription
