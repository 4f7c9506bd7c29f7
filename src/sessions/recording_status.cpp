/*
 * Combines independent signs, from AppState, the pool, the capture flag and the bubble, into
 * answers about current activity, and changes none of them.
 */
#include <algorithm>

#include "sessions/recording_commands.hpp"
#include "sessions/recording_marks.hpp"
#include "sessions/recording_queries.hpp"
#include "sessions/session_pool.hpp"

namespace murmurpad::sessions {

bool recording_status(const RecordingEnvironment& env) {
  return is_recording_in_app_state(env.state) || env.pool->has_recording_session() ||
         capture_flag();
}

SessionCounts session_counts(const RecordingEnvironment& env) {
  SessionCounts counts;
  for (const SessionRef& session : env.pool->sessions()) {
    // Read once, so a session that moves from Recording to Processing between the two tests is not
    // counted in both.
    const SessionState state = session->state();
    if (state == SessionState::Recording) ++counts.recording;
    if (state == SessionState::Processing) ++counts.processing;
  }
  if (!env.bubble->get_active_bubble_session()) return counts;
  switch (env.bubble->phase()) {
    case BubblePhase::Recording:
      // Raises 0 to 1 but adds nothing to a count of 1 or more, so a session known to both pool
      // and bubble counts once.
      counts.recording = std::max<std::size_t>(counts.recording, 1);
      break;
    case BubblePhase::Transcribing:
    case BubblePhase::Polishing:
    case BubblePhase::Typing:
    case BubblePhase::Cancelling:
    case BubblePhase::Translating:
      counts.processing = std::max<std::size_t>(counts.processing, 1);
      break;
    case BubblePhase::Ready:
    case BubblePhase::PolishRejected:
    case BubblePhase::PendingOutput:
      break;
  }
  return counts;
}

}  // namespace murmurpad::sessions
