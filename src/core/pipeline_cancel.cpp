/*
 * Keeps one cancel state per dictation session, plus one for sessionless work, in a single
 * process-wide store under one mutex. Requests create a session's entry when needed; queries, soft
 * clearing and resets only look one up, so they take no place in the bounded list.
 */
#include "core/pipeline_cancel.hpp"

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

namespace murmurpad::core {

namespace {

// Sessions in the order their state was first set; a session without an entry is None.
struct CancelStates {
  std::mutex mutex;
  PipelineCancel sessionless = PipelineCancel::None;
  std::deque<std::pair<SessionId, PipelineCancel>> sessions;

  // The caller must hold the mutex and drop the pointer before releasing it, since another thread
  // may then evict the entry.
  PipelineCancel* find(const SessionId& id) {
    auto it = std::ranges::find(sessions, id, &std::pair<SessionId, PipelineCancel>::first);
    return it == sessions.end() ? nullptr : &it->second;
  }

  PipelineCancel& slot(const CancelScope& scope) {
    if (!scope) return sessionless;
    if (PipelineCancel* state = find(*scope)) return *state;
    // With 128 sessions stored, a 129th evicts the first, which then reads as None even if it was
    // cancelled. Updating an entry does not move it to the back.
    if (sessions.size() == kRememberedCancelSessions) sessions.pop_front();
    return sessions.emplace_back(*scope, PipelineCancel::None).second;
  }
};

CancelStates& states() {
  static CancelStates instance;
  return instance;
}

}  // namespace

PipelineCancel pipeline_cancel_state(const CancelScope& scope) {
  CancelStates& all = states();
  std::lock_guard lock(all.mutex);
  if (!scope) return all.sessionless;
  const PipelineCancel* state = all.find(*scope);
  return state ? *state : PipelineCancel::None;
}

bool pipeline_cancelled(const CancelScope& scope) {
  return pipeline_cancel_state(scope) != PipelineCancel::None;
}

bool request_soft_cancel(const CancelScope& scope) {
  CancelStates& all = states();
  std::lock_guard lock(all.mutex);
  PipelineCancel& state = all.slot(scope);
  // Test and change happen under one lock, so of two simultaneous soft requests only one returns
  // true.
  if (state != PipelineCancel::None) return false;
  state = PipelineCancel::Soft;
  return true;
}

void request_hard_cancel(const CancelScope& scope) {
  CancelStates& all = states();
  std::lock_guard lock(all.mutex);
  all.slot(scope) = PipelineCancel::Hard;
}

void clear_soft_cancel(const CancelScope& scope) {
  CancelStates& all = states();
  std::lock_guard lock(all.mutex);
  PipelineCancel* state = scope ? all.find(*scope) : &all.sessionless;
  if (state && *state == PipelineCancel::Soft) *state = PipelineCancel::None;
}

void reset_pipeline_cancel(const CancelScope& scope) {
  CancelStates& all = states();
  std::lock_guard lock(all.mutex);
  // A session without an entry already reads as None, so none is created.
  if (PipelineCancel* state = scope ? all.find(*scope) : &all.sessionless) {
    *state = PipelineCancel::None;
  }
}

}  // namespace murmurpad::core
