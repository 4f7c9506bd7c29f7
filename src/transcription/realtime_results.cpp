/*
 * Holds realtime transcription results by session until someone takes them. Finals and previews
 * live in two maps under one mutex; an installed source, kept under a mutex of its own, replaces
 * those maps for queries, taking, promotion and cleanup. Taking a result removes it, so each
 * stored result is handed out once.
 */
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

std::mutex& source_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<RealtimeResultSource>& source_slot() {
  static std::shared_ptr<RealtimeResultSource> slot;
  return slot;
}

// Returns a copy of the pointer, so the source is called without source_mutex held and stays alive
// during the call even if it is replaced.
std::shared_ptr<RealtimeResultSource> installed_source() {
  std::lock_guard lock(source_mutex());
  return source_slot();
}

// Moves the result out before erasing its entry. The caller must hold the store's mutex.
std::optional<RealtimeFinalResult> take_from(std::map<core::SessionId, RealtimeFinalResult>& map,
                                             const core::SessionId& session_id) {
  auto found = map.find(session_id);
  if (found == map.end()) return std::nullopt;
  RealtimeFinalResult result = std::move(found->second);
  map.erase(found);
  return result;
}

}  // namespace

// Installing null brings the built-in maps back into use.
void install_realtime_result_source(std::shared_ptr<RealtimeResultSource> source) {
  std::lock_guard lock(source_mutex());
  source_slot() = std::move(source);
}

// A second result for the same session replaces the first.
void store_realtime_final_result(const core::SessionId& session_id, RealtimeFinalResult result) {
  std::lock_guard lock(store().mutex);
  store().finals[session_id] = std::move(result);
}

void store_realtime_preview(const core::SessionId& session_id, RealtimeFinalResult preview) {
  std::lock_guard lock(store().mutex);
  store().previews[session_id] = std::move(preview);
}

bool has_realtime_result(const core::SessionId& session_id) {
  if (auto source = installed_source()) return source->has_realtime_result(session_id);
  std::lock_guard lock(store().mutex);
  return store().finals.contains(session_id);
}

std::optional<RealtimeFinalResult> take_realtime_result(const core::SessionId& session_id) {
  if (auto source = installed_source()) return source->take_realtime_result(session_id);
  std::lock_guard lock(store().mutex);
  return take_from(store().finals, session_id);
}

// The preview goes straight to the caller instead of into finals. An existing final is erased so
// the session cannot deliver a second result; without a preview, that final stays.
std::optional<RealtimeFinalResult> promote_realtime_preview_to_final(
    const core::SessionId& session_id) {
  if (auto source = installed_source()) return source->promote_realtime_preview_to_final(session_id);
  std::lock_guard lock(store().mutex);
  std::optional<RealtimeFinalResult> preview = take_from(store().previews, session_id);
  if (preview) store().finals.erase(session_id);
  return preview;
}

void cleanup_unconsumed_realtime_result() {
  if (auto source = installed_source()) {
    source->cleanup_unconsumed_realtime_result();
    return;
  }
  std::lock_guard lock(store().mutex);
  auto& finals = store().finals;
  while (finals.size() > kKeptUnconsumedResults) finals.erase(std::prev(finals.end()));
  // Trimmed separately from the finals, so up to five of each can remain.
  auto& previews = store().previews;
  while (previews.size() > kKeptUnconsumedResults) previews.erase(std::prev(previews.end()));
}

}  // namespace murmurpad::transcription
