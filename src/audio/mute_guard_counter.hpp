// The mute reference counter: the session-pool subscriber that turns the recording life cycle
// into cues and the output mute. On the first active recording it plays the start cue and takes
// the mute guard; when the last recording ends it releases the guard and plays the processing
// cue.
//
// The counter owns its engagement of the guard: the session whose start took the count from 0
// to 1 is the holder, and the end or cancel that brings the count back to 0 releases exactly
// that holder. Its effect tasks run one after another in the order of the events, so a release
// never overtakes the acquire it undoes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "audio/mute_guard.hpp"
#include "core/app_state.hpp"
#include "log/log.hpp"
#include "runtime/clock.hpp"
#include "runtime/task.hpp"

namespace murmurpad::audio {

// What the counter asks of the recording sessions and the realtime transcription.
struct MuteCounterHooks {
  // Whether the session exists, is recording and still runs in the generation of its start.
  std::function<bool(const core::SessionId& session, std::uint64_t generation)> session_recording;
  // Whether a realtime transcription session is active.
  std::function<bool()> has_active_realtime_session;
  // Whether the start of the current recording waits for its trigger press to be confirmed; the
  // party that confirms it plays the start cue and mutes.
  std::function<bool()> short_press_pending;
};

class MuteReferenceCounter {
 public:
  // `mute_when_dictating` is the application state's cached setting.
  MuteReferenceCounter(core::GuardedSlot<bool> mute_when_dictating, MuteCounterHooks hooks,
                       MuteGuard& guard = mute_guard(),
                       runtime::Clock& clock = runtime::real_clock());

  static constexpr std::string_view kName = "MuteReferenceCounter";

  // The handlers of "recording.start", "recording.end" and "recording.cancel". Each answers the
  // effect task it started, if any; the task runs on whether or not the handle is kept. The
  // count's lines carry `span`, the event's delivery.
  std::optional<runtime::JoinHandle<void>> on_start(const core::SessionId& session,
                                                    std::uint64_t generation,
                                                    const log::SpanRef& span);
  std::optional<runtime::JoinHandle<void>> on_end(const core::SessionId& session,
                                                  const log::SpanRef& span);
  std::optional<runtime::JoinHandle<void>> on_cancel(const core::SessionId& session,
                                                     const log::SpanRef& span);

  // Recordings counted as active now.
  std::uint64_t count() const { return count_.load(std::memory_order_acquire); }

 private:
  struct Step;
  enum class Ending { End, Cancel };

  std::optional<runtime::JoinHandle<void>> on_finish(const core::SessionId& session, Ending ending,
                                                     const log::SpanRef& span);
  // Starts `effect` once every earlier effect of this counter has finished.
  runtime::JoinHandle<void> run_in_order(std::function<boost::asio::awaitable<void>()> effect);
  boost::asio::awaitable<void> start_effects(core::SessionId session, std::uint64_t generation,
                                             bool mute_when_dictating);
  boost::asio::awaitable<void> end_effects(core::SessionId holder, bool realtime_active);
  boost::asio::awaitable<void> cancel_effects(core::SessionId holder);

  core::GuardedSlot<bool> mute_when_dictating_;
  MuteCounterHooks hooks_;
  MuteGuard& guard_;
  runtime::Clock& clock_;
  std::atomic<std::uint64_t> count_{0};
  std::mutex mutex_;  // guards the two members below
  core::SessionId holder_;
  std::shared_ptr<Step> last_step_;
};

}  // namespace murmurpad::audio
