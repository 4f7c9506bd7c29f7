#include "transcription/unfinished_dictations.hpp"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "log/log.hpp"
#include "transcription/log_targets.hpp"

namespace murmurpad::transcription {
namespace {

struct Held {
  std::mutex mutex;
  std::map<std::string, HistoryEntry> by_audio_path;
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
  Held& dictations = held();
  std::lock_guard lock(dictations.mutex);
  const std::string path = *entry.audio_path;
  dictations.by_audio_path.insert_or_assign(path, std::move(entry));
}

bool settle_unfinished_dictation(const std::string& audio_path) {
  Held& dictations = held();
  std::lock_guard lock(dictations.mutex);
  dictations.by_audio_path.erase(audio_path);
  return !dictations.recorded_at_exit.contains(audio_path);
}

std::size_t record_unfinished_dictations(const std::function<Result<>(HistoryEntry)>& record) {
  std::map<std::string, HistoryEntry> taken;
  {
    Held& dictations = held();
    std::lock_guard lock(dictations.mutex);
    taken = std::exchange(dictations.by_audio_path, {});
    for (const auto& [path, entry] : taken) dictations.recorded_at_exit.insert(path);
  }
  for (auto& [path, entry] : taken) {
    log::warn(kSystemTarget,
              "⚠️ Transcription unfinished at exit; its audio is kept in the history to be "
              "transcribed again",
              {{"session_id", entry.session_id.value_or("none")}, {"audio_path", path}});
    if (!record) continue;
    if (Result<> recorded = record(std::move(entry)); !recorded) {
      log::error(kSystemTarget, "历史记录失败: " + recorded.error());
    }
  }
  return taken.size();
}

}  // namespace murmurpad::transcription
