/*
 * Keeps one result per session in a mutex-guarded map, from storing until the first take, which
 * removes it.
 */
#include "pipeline/eager_result_cache.hpp"

#include <mutex>
#include <unordered_map>

#include "log/log.hpp"

namespace murmurpad::pipeline {
namespace {

constexpr std::string_view kEagerLogTarget = "murmurpad_speech::modules::eager_transcription";

struct EagerCache {
  std::mutex mutex;
  std::unordered_map<core::SessionId, EagerResult> entries;
};

// Allocated once and never deleted, so the cache stays usable while other static objects are
// destroyed at exit.
EagerCache& eager_cache() {
  static EagerCache* const cache = new EagerCache();
  return *cache;
}

}  // namespace

void store_eager_cached_result(const core::SessionId& session_id, EagerResult result) {
  std::lock_guard lock(eager_cache().mutex);
  eager_cache().entries.insert_or_assign(session_id, std::move(result));
}

std::optional<EagerResult> take_eager_cached_result(const core::SessionId& session_id) {
  std::optional<EagerResult> found;
  {
    // extract unlinks the entry without copying it, and gives an empty handle for an unknown
    // session. The block ends before logging, so the lock is not held during it.
    std::lock_guard lock(eager_cache().mutex);
    auto entry = eager_cache().entries.extract(session_id);
    if (!entry) return std::nullopt;
    found = std::move(entry.mapped());
  }
  log::info(kEagerLogTarget,
            "[EAGER TRANSCRIPTION] Retrieved cached result for session " + session_id);
  return found;
}

}  // namespace murmurpad::pipeline
