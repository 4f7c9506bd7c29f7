/*
 * Passes the start, end and cancel events of sessions to a mute counter, and gives that counter
 * callbacks through which it can ask the pool, the realtime side and the input code how things
 * stand now.
 */
#include "input/trigger_host_actions.hpp"
#include "sessions/subscribers.hpp"

namespace murmurpad::sessions {

// The counter's arguments read env_, not the moved-from parameter, so env_ has to stay declared
// ahead of counter_ in the class.
MuteSubscriber::MuteSubscriber(Env env)
    : env_(std::move(env)),
      id_(new_uuid_text()),
      counter_(
          env_->state.mute_when_dictating,
          audio::MuteCounterHooks{
              .session_recording =
                  [pool = env_->pool](const core::SessionId& session, std::uint64_t generation) {
                    // The generation must match too: a question about generation 3 gets false once
                    // the session is at 4, even if it records.
                    SessionRef found = pool->find_session_by_id(session);
                    return found && found->state() == SessionState::Recording &&
                           found->generation() == generation;
                  },
              .has_active_realtime_session =
                  [realtime = env_->realtime] { return realtime->has_active_session(); },
              .short_press_pending =
                  [] { return input::SHORT_PRESS_PENDING.load(std::memory_order_acquire); },
          },
          *env_->mute_guard, *env_->clock) {}

void MuteSubscriber::on_event(const SessionEvent& event, const log::SpanRef& span) {
  // The counter's effect tasks run on without their handles.
  std::visit(
      [this, &span](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        // Event types without a branch here are ignored.
        if constexpr (std::is_same_v<E, StartEvent>) {
          (void)counter_.on_start(e.session_id, e.generation, span);
        } else if constexpr (std::is_same_v<E, EndEvent>) {
          (void)counter_.on_end(e.session_id, span);
        } else if constexpr (std::is_same_v<E, CancelEvent>) {
          (void)counter_.on_cancel(e.session_id, span);
        }
      },
      event.variant());
}

}  // namespace murmurpad::sessions
