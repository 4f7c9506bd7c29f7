/*
 * One process-wide table holds the dictations whose text is still awaited, keyed by the path of
 * their history copy. Holding adds an entry with its locked file, and settling takes both away.
 * The exit empties the table and marks those paths, so a worker that settles later learns that its
 * dictation was taken already.
 */
#include "transcription/unfinished_dictations.hpp"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "log/log.hpp"
#include "transcription/log_targets.hpp"
#include "transcription/unfinished_dictation_files.hpp"

namespace murmurpad::transcription {
namespace {

struct HeldDictation {
  HistoryEntry entry;
  UnfinishedDictationFile file;
};

struct Held {
  std::mutex mutex;
  std::map<std::string, HeldDictation> by_audio_path;
  // The dictations the exit has recorded already.
  std::set<std::string> recorded_at_exit;
};

// Never destroyed: a worker may still end its dictation while the process ends.
Held& held() {
  static auto* const dictations = new Held();
  return *dictations;
}

}  // namespace

void hold_unfinished_dictation(HistoryEntry entry) {
  if (!entry.audio_path) return;
  // Done before the mutex is taken, so that disk work does not hold up workers settling other
  // dictations.
  UnfinishedDictationFile file = write_unfinished_dictation_file(entry);
  Held& dictations = held();
  std::lock_guard lock(dictations.mutex);
  const std::string path = *entry.audio_path;
  dictations.by_audio_path.insert_or_assign(
      path, HeldDictation{.entry = std::move(entry), .file = std::move(file)});
}

bool settle_unfinished_dictation(const std::string& audio_path) {
  Held& dictations = held();
  std::lock_guard lock(dictations.mutex);
  if (auto found = dictations.by_audio_path.find(audio_path);
      found != dictations.by_audio_path.end()) {
    // Must precede the erase: destroying the entry alone would leave the file for the next start
    // to record.
    found->second.file.remove();
    dictations.by_audio_path.erase(found);
  }
  // A path that was never held also gives true; false means that the exit took it.
  return !dictations.recorded_at_exit.contains(audio_path);
}

std::size_t record_unfinished_dictations(const std::function<Result<>(HistoryEntry)>& record) {
  std::map<std::string, HeldDictation> taken;
  {
    Held& dictations = held();
    std::lock_guard lock(dictations.mutex);
    taken = std::exchange(dictations.by_audio_path, {});
    // Marked under the lock that empties the table; otherwise a settle in between would find the
    // path in neither and answer true.
    for (const auto& [path, entry] : taken) dictations.recorded_at_exit.insert(path);
  }
  for (auto& [path, dictation] : taken) {
    log::warn(kSystemTarget,
              "⚠️ Transcription unfinished at exit; its audio is kept in the history to be "
              "transcribed again",
              {{"session_id", dictation.entry.session_id.value_or("none")}, {"audio_path", path}});
    if (!record) continue;
    if (Result<> recorded = record(std::move(dictation.entry)); !recorded) {
      // Its file stays for the next start to record it.
      log::error(kSystemTarget, "历史记录失败: " + recorded.error());
      continue;
    }
    dictation.file.remove();
  }
  // Counts failed records too, unlike the recovery at start.
  return taken.size();
}

}  // namespace murmurpad::transcription
