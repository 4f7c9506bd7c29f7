/*
 * Each dictation is kept as a small JSON file whose flock shows that its process still holds it.
 * Writing goes from the entry to JSON text, to an atomic write, to a lock that the returned object
 * carries until it is removed or destroyed. Recovery walks the same directory in the other
 * direction: lock, read, parse, check the audio, record, remove. Destroying the object drops the
 * lock but leaves the file, which is how a dictation passes to the next start.
 */
#include "transcription/unfinished_dictation_files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "log/log.hpp"
#include "os/app_identity.hpp"
#include "os/atomic_file.hpp"
#include "os/dirs.hpp"
#include "transcription/log_targets.hpp"

namespace murmurpad::transcription {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::optional<fs::path> files_dir() {
  std::optional<fs::path> data_dir = os::app_data_dir(os::kAppIdentifier);
  if (!data_dir) return std::nullopt;
  return *data_dir / "unfinished_dictations";
}

// The file opened and locked, or -1 while another process holds it (or it cannot be opened).
int lock_file(const fs::path& path) {
  // O_NONBLOCK keeps a FIFO of that name from stalling the open, and O_NOFOLLOW refuses a symbolic
  // link as the last path component. Without O_CREAT the file must exist already, so writing has
  // to come before locking.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return -1;
  // LOCK_NB answers at once instead of waiting for the holder. The lock belongs to this one open
  // of the file, so a second open in the same process is refused as well.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string unfinished_dictation_text(const HistoryEntry& entry) {
  json text = {{"duration_ms", entry.duration_ms},
               {"language", entry.language},
               {"model", entry.model},
               {"provider_id", entry.provider_id},
               {"segments", entry.segments},
               {"audio_path", entry.audio_path.value_or("")}};
  // The key is left out when there is no id, so that parsing gives back an absent id and not an
  // empty one.
  if (entry.session_id) text["session_id"] = *entry.session_id;
  return text.dump();
}

Result<HistoryEntry> parse_unfinished_dictation(std::string_view text) {
  // With exceptions off, malformed text gives a discarded value, which then fails the object test.
  const json value = json::parse(text, nullptr, false);
  if (!value.is_object() || !value.contains("audio_path") || !value["audio_path"].is_string()) {
    return fail(std::string("not an object with the audio's path"));
  }
  const auto text_of = [&value](const char* name) {
    const auto found = value.find(name);
    return found != value.end() && found->is_string() ? found->get<std::string>() : std::string();
  };
  // A negative, fractional or quoted number takes the fallback: "segments": -2 reads as 1.
  const auto number_of = [&value](const char* name, std::uint64_t fallback) {
    const auto found = value.find(name);
    return found != value.end() && found->is_number_unsigned() ? found->get<std::uint64_t>()
                                                               : fallback;
  };
  HistoryEntry entry;
  entry.duration_ms = number_of("duration_ms", 0);
  entry.language = text_of("language");
  entry.model = text_of("model");
  entry.provider_id = text_of("provider_id");
  entry.segments = number_of("segments", 1);
  if (value.contains("session_id")) entry.session_id = text_of("session_id");
  entry.audio_path = text_of("audio_path");
  return entry;
}

UnfinishedDictationFile::UnfinishedDictationFile(UnfinishedDictationFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

UnfinishedDictationFile& UnfinishedDictationFile::operator=(
    UnfinishedDictationFile&& other) noexcept {
  if (this != &other) {
    // The lock held so far ends here, while its file stays on disk.
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UnfinishedDictationFile::~UnfinishedDictationFile() {
  if (fd_ >= 0) ::close(fd_);
}

void UnfinishedDictationFile::remove() {
  if (fd_ < 0) return;
  // Removed while still locked, so that no start takes it up in between.
  std::error_code ignored;
  fs::remove(path_, ignored);
  ::close(std::exchange(fd_, -1));
}

UnfinishedDictationFile write_unfinished_dictation_file(const HistoryEntry& entry) {
  const std::optional<fs::path> dir = files_dir();
  if (!dir || !entry.audio_path) return {};
  // The name comes from the audio's stem: "/a/rec7.wav" gives "rec7.json", so copies with equal
  // stems share one file.
  const fs::path path = *dir / (fs::path(*entry.audio_path).stem().string() + ".json");
  Result<> written = os::create_private_dirs(*dir);
  if (written) written = os::write_file_atomic(path, unfinished_dictation_text(entry), 0600);
  const int fd = written ? lock_file(path) : -1;
  if (fd < 0) {
    log::warn(kSystemTarget, "Failed to keep the unfinished dictation on disk",
              {{"path", path.string()}, {"error", written ? "not locked" : written.error()}});
    return {};
  }
  return UnfinishedDictationFile(path, fd);
}

std::size_t recover_unfinished_dictation_files(
    const std::function<Result<>(HistoryEntry)>& record) {
  const std::optional<fs::path> dir = files_dir();
  if (!dir) return 0;
  std::size_t recorded = 0;
  std::error_code ec;
  // A missing directory sets `ec` and ends the loop before its first pass; a later iteration error
  // ends the walk with the count reached so far.
  for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path path = it->path();
    if (path.extension() != ".json") continue;
    const int fd = lock_file(path);
    if (fd < 0) continue;  // its dictation runs on in another process
    // From here the object owns the descriptor, so every `continue` below also releases the lock.
    UnfinishedDictationFile file(path, fd);
    Result<std::string> text = os::read_file(path);
    Result<HistoryEntry> entry =
        text ? parse_unfinished_dictation(*text) : fail(std::string(text.error()));
    if (!entry) {
      log::warn(kSystemTarget, "Unfinished dictation file refused",
                {{"path", path.string()}, {"error", entry.error()}});
      file.remove();
      continue;
    }
    std::error_code missing;
    if (!fs::exists(*entry->audio_path, missing)) {
      file.remove();
      continue;
    }
    log::warn(
        kSystemTarget,
        "⚠️ Transcription unfinished when the process was ended; its audio is kept in the "
        "history to be transcribed again",
        {{"session_id", entry->session_id.value_or("none")}, {"audio_path", *entry->audio_path}});
    if (Result<> done = record(std::move(*entry)); !done) {
      log::error(kSystemTarget, "历史记录失败: " + done.error());
      continue;
    }
    // Removed only after the record succeeded: if the process ends between the two, the dictation
    // is offered to `record` again and not lost.
    file.remove();
    ++recorded;
  }
  return recorded;
}

}  // namespace murmurpad::transcription
