/*
 * Gives the history commands their clock, their host directories and the writing of files at
 * chosen paths. Both writers end in write_atomic(), which picks the file mode from the process's
 * mask and turns the low-level error into the command's own message.
 */
#include "history/command_support.hpp"

#include <sys/stat.h>

#include <fstream>

#include "history/history_manager.hpp"
#include "history/history_recording.hpp"
#include "json/writer.hpp"
#include "os/atomic_file.hpp"
#include "transcription/transcription_system.hpp"

namespace murmurpad::history {
namespace {

namespace fs = std::filesystem;

// The process's file-creation mask, read without changing it (umask(2) would, for a moment,
// for every thread).
mode_t creation_mask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // "Umask:\t0022" is read as octal 022, stoul skipping the tab; without such a line the usual
    // 022 is assumed.
    if (line.starts_with("Umask:"))
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

// The write error without the temporary file's name: "Permission denied".
std::string cause_of(const std::string& error) {
  // Cuts at the last ": ", so colons earlier in the message, as in a path, do no harm.
  const std::size_t colon = error.rfind(": ");
  return colon == std::string::npos ? error : error.substr(colon + 2);
}

Result<> write_atomic(const fs::path& path, std::string_view bytes, std::string_view create_prefix,
                      std::string_view write_prefix) {
  // A mask of 022 gives mode 0644.
  Result<> written = os::write_file_atomic(path, bytes, 0666 & ~creation_mask());
  if (written) return {};
  // The start of the error text tells a failed open from a later failure, so the prefix depends on
  // that wording.
  const bool at_open = written.error().starts_with("open ");
  return fail(std::string(at_open ? create_prefix : write_prefix) + cause_of(written.error()));
}

}  // namespace

Timestamp history_now() {
  return to_timestamp(recording_neighbours().clock->system_now());
}

std::shared_ptr<const core::HostDirs> history_hosts() {
  if (Result<HistoryAccess> access = lock_history_manager()) {
    // The shared pointer is copied while the access is still held.
    if (const HistoryManager* manager = access->manager()) return manager->hosts;
  }
  return core::app_host_dirs();
}

Result<> write_user_file(const fs::path& path, std::string_view text) {
  return write_atomic(path, text, "Failed to create file: ", "Failed to write file: ");
}

Result<> copy_to_user_file(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  const fs::path parent = target.parent_path();
  if (!parent.empty() && !fs::exists(parent, ec)) {
    fs::create_directories(parent, ec);
    if (ec) return fail("Failed to create target directory: " + ec.message());
  }
  // Catches a target that is the source under another name, such as a link; equivalent() needs
  // both files to exist.
  if (fs::exists(target, ec) && fs::equivalent(source, target, ec)) return {};
  Result<std::string> bytes = os::read_file(source, transcription::kMaxRecordingAudioBytes);
  if (!bytes) return fail("Failed to export audio: " + bytes.error());
  return write_atomic(target, *bytes, "Failed to export audio: ", "Failed to export audio: ");
}

}  // namespace murmurpad::history
