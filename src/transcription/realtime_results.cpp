#include "transcription/realtime_results.hpp"

#include <map>
#include <mutex>

namespace murmurpad::transcription {
namespace {

constexpr std::size_t kKeptUnconsumedResults = 5;

struct Store {
  std::mutex mutex;
  std::map<core::SessionId, RealtimeFinalResult> finals;
  std::map<core::SessionId, RealtimeFinalResult> previews;
};

Store& store() {
  static Store instance;
  return instance;
}

std::optional<RealtimeFinalResult> take_from(std::map<core::SessionId, RealtimeFinalResult>& map,
                                             const core::SessionId& session_id) {
  auto found = map.find(session_id);
  if (found == map.end()) return std::nullopt;
  RealtimeFinalResult result = std::move(found->second);
  map.erase(found);
  return result;
}

}  // namespace

void store_realtime_final_result(const core::SessionId& session_id, RealtimeFinalResult result) {
  std::lock_guard lock(store().mutex);
  store().finals[session_id] = std::move(result);
}

void store_realtime_preview(const core::SessionId& session_id, RealtimeFinalResult preview) {
  std::lock_guard lock(store().mutex);
  store().previews[session_id] = std::move(preview);
}

std::optional<RealtimeFinalResult> take_realtime_result(const core::SessionId& session_id) {
  std::lock_guard lock(store().mutex);
  return take_from(store().finals, session_id);
}

std::optional<RealtimeFinalResult> promote_realtime_preview_to_final(
    const core::SessionId& session_id) {
  std::lock_guard lock(store().mutex);
  std::optional<RealtimeFinalResult> preview = take_from(store().previews, session_id);
  if (preview) store().finals.erase(session_id);
  return preview;
}

void cleanup_unconsumed_realtime_result() {
  std::lock_guard lock(store().mutex);
  auto& finals = store().finals;
  while (finals.size() > kKeptUnconsumedResults) finals.erase(std::prev(finals.end()));
  auto& previews = store().previews;
  while (previews.size() > kKeptUnconsumedResults) previews.erase(std::prev(previews.end()));
}

}  // namespace murmurpad::transcription
