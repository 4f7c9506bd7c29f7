/*
 * Counts the active recordings and turns the two edges of that count into queued work: a rise from
 * 0 to 1 queues start_effects, a fall from 1 to 0 queues end_effects or cancel_effects. The
 * handlers change the atomic count at once, while run_in_order chains the slow parts, such as
 * cues, pauses and guard calls, behind the previous step. The holder stored at the first start is
 * the name used for the release at the last finish.
 */
#include "audio/mute_guard_counter.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "audio/cue_sounds.hpp"
#include "log/log.hpp"
#include "runtime/notify.hpp"

namespace murmurpad::audio {

using namespace std::chrono_literals;

namespace {

constexpr std::string_view kMuteManagerTarget =
    "murmurpad_speech_shell::modules::pubsub::subscribers::mute_manager";
// A start cannot raise the count above this plus one.
constexpr std::uint64_t kMaxCount = 100000;

std::string count_change(std::uint64_t from, std::uint64_t to, const core::SessionId& session) {
  return std::to_string(from) + " → " + std::to_string(to) + " (session: " + session + ")";
}

std::string_view yes_no(bool value) {
  return value ? "true" : "false";
}

}  // namespace

// One effect task in the counter's order; `finished` is set when it has ended, however it ended.
struct MuteReferenceCounter::Step {
  // Wakes only a successor that is already waiting; finished tells one that comes later.
  runtime::Notify done;
  std::atomic<bool> finished{false};

  // The flag is set before the wake, so a successor that is not waiting yet finds it set and does
  // not wait for a signal that has passed.
  void finish() {
    finished.store(true, std::memory_order_release);
    done.notify_waiters();
  }
};

namespace {

// A template because Step is a private type of MuteReferenceCounter, which code outside the class
// cannot name but can deduce.
template <class Step>
struct FinishOnExit {
  std::shared_ptr<Step> step;
  ~FinishOnExit() { step->finish(); }
};

// Waits for the previous step, if there is one, then runs the effect. The effect is held in this
// coroutine's frame, so its captures live until the awaited work has ended.
template <class Step>
boost::asio::awaitable<void> after(std::shared_ptr<Step> previous, std::shared_ptr<Step> step,
                                   std::function<boost::asio::awaitable<void>()> effect) {
  // Created before the first suspension, so the step is finished even if the effect throws or the
  // coroutine is destroyed while waiting. Otherwise every later effect would wait forever.
  FinishOnExit<Step> finish{std::move(step)};
  if (previous) {
    // The wait is taken before the flag is read. In the other order, a finish falling between the
    // two would be missed.
    auto wait = previous->done.notified();
    if (!previous->finished.load(std::memory_order_acquire)) co_await std::move(wait);
  }
  co_await effect();
}

}  // namespace

MuteReferenceCounter::MuteReferenceCounter(core::GuardedSlot<bool> mute_when_dictating,
                                           MuteCounterHooks hooks, MuteGuard& guard,
                                           runtime::Clock& clock)
    : mute_when_dictating_(std::move(mute_when_dictating)),
      hooks_(std::move(hooks)),
      guard_(guard),
      clock_(clock) {}

runtime::JoinHandle<void> MuteReferenceCounter::run_in_order(
    std::function<boost::asio::awaitable<void>()> effect) {
  auto step = std::make_shared<Step>();
  std::shared_ptr<Step> previous;
  {
    std::lock_guard lock(mutex_);
    // Reading the old tail and putting the new one in its place is a single step under the lock,
    // so two callers cannot get the same predecessor. For effects A, B and C, B waits for A and C
    // waits for B.
    previous = std::exchange(last_step_, step);
  }
  return runtime::spawn(after(std::move(previous), std::move(step), std::move(effect)));
}

std::optional<runtime::JoinHandle<void>> MuteReferenceCounter::on_start(
    const core::SessionId& session, std::uint64_t generation, const log::SpanRef& span) {
  // Read when the event arrives, so a change of the setting while the effect is queued does not
  // alter this recording.
  const bool mute_flag = mute_when_dictating_->get();
  std::uint64_t old = count_.load(std::memory_order_acquire);
  // A failed exchange reloads old and the new value is computed again. From 0 this stores 1; from
  // 100001 it stores 100001 again, so the count cannot grow further.
  while (
      !count_.compare_exchange_weak(old, std::min(old, kMaxCount) + 1, std::memory_order_acq_rel)) {
  }
  log::info(
      kMuteManagerTarget,
      "🔇 [MuteCounter] Start event received, ref_count: " + count_change(old, old + 1, session), {},
      span);
  // Only the first active recording has effects; one that joins later just raises the count.
  if (old != 0) return std::nullopt;
  log::info(kMuteManagerTarget, "🔊 [MuteCounter] Triggering start beep then mute (0→1)", {}, span);
  {
    std::lock_guard lock(mutex_);
    holder_ = session;
  }
  // The task keeps a plain pointer to the counter, so the counter must outlive its queued effects.
  return run_in_order([this, session, generation, mute_flag] {
    return start_effects(session, generation, mute_flag);
  });
}

std::optional<runtime::JoinHandle<void>> MuteReferenceCounter::on_end(
    const core::SessionId& session, const log::SpanRef& span) {
  return on_finish(session, Ending::End, span);
}

std::optional<runtime::JoinHandle<void>> MuteReferenceCounter::on_cancel(
    const core::SessionId& session, const log::SpanRef& span) {
  return on_finish(session, Ending::Cancel, span);
}

std::optional<runtime::JoinHandle<void>> MuteReferenceCounter::on_finish(
    const core::SessionId& session, Ending ending, const log::SpanRef& span) {
  const bool is_end = ending == Ending::End;
  std::uint64_t old = count_.load(std::memory_order_acquire);
  // A finish that finds nothing active is ignored without a log line. The check inside the loop
  // catches the rarer case where another finish takes the count to 0 between the load and the
  // exchange.
  if (old == 0) return std::nullopt;
  do {
    if (old == 0) {
      log::error(kMuteManagerTarget,
                 is_end ? "⚠️ [MuteCounter] Unexpected: ref_count is already 0 on End event"
                        : "⚠️ [MuteCounter] Unexpected: ref_count is already 0 on Cancel "
                          "event",
                 {}, span);
      return std::nullopt;
    }
  } while (!count_.compare_exchange_weak(old, old - 1, std::memory_order_acq_rel));
  log::info(kMuteManagerTarget,
            std::string(is_end ? "🔊 [MuteCounter] End event received, ref_count: "
                               : "🚫 [MuteCounter] Cancel event received, ref_count: ") +
                count_change(old, old - 1, session),
            {}, span);
  // With two recordings active, the first finish goes from 2 to 1 and stops here; the second goes
  // from 1 to 0 and continues.
  if (old != 1) return std::nullopt;

  core::SessionId holder;
  {
    std::lock_guard lock(mutex_);
    // The finishing session may not be the holder. If A starts, B joins, A ends and then B ends,
    // the release must name A, because the mute was acquired under A.
    holder = holder_;
  }
  if (!is_end) {
    log::info(kMuteManagerTarget, "🔊 [MuteCounter] Triggering unmute and cancel beep (1→0)", {},
              span);
    return run_in_order([this, holder] { return cancel_effects(holder); });
  }
  // Asked when the event arrives, not when the queued task runs. An unset hook counts as no
  // realtime session.
  const bool realtime = hooks_.has_active_realtime_session && hooks_.has_active_realtime_session();
  log::info(kMuteManagerTarget,
            "🔍 [MuteCounter] has_active_realtime_session: " + std::string(yes_no(realtime)), {},
            span);
  log::info(
      kMuteManagerTarget,
      "🔊 [MuteCounter] Triggering unmute (1→0), has_realtime=" + std::string(yes_no(realtime)), {},
      span);
  return run_in_order([this, holder, realtime] { return end_effects(holder, realtime); });
}

// Runs the start cue and then the mute. Because the task may have waited behind earlier effects,
// it checks before the cue and again before the mute that the same generation of the session is
// still recording.
boost::asio::awaitable<void> MuteReferenceCounter::start_effects(core::SessionId session,
                                                                 std::uint64_t generation,
                                                                 bool mute_when_dictating) {
  const auto still_recording = [&] {
    // An unset hook counts as not recording, which skips both the cue and the mute.
    return hooks_.session_recording && hooks_.session_recording(session, generation);
  };
  if (!still_recording()) {
    log::info(kMuteManagerTarget,
              "⚠️ [MuteCounter] Session " + session + " ended before start effects");
    co_return;
  }
  const bool beep = beep_sounds_enabled();

  // A mute left over from the guard's own failed unmute would swallow the start cue; a mute the
  // user set stays.
  auto muted = co_await guard_.is_system_output_muted();
  // If the mute state cannot be read, the reset is skipped and the start goes on.
  if (muted && *muted && guard_.holds_own_mute()) {
    log::info(kMuteManagerTarget,
              "⚠️ [MuteCounter] System was muted before beep, forcing unmute first");
    co_await guard_.reset();
    co_await clock_.sleep_for(100ms);
  }

  // Returning here leaves the count raised, so the matching end or cancel still runs its own
  // effects.
  if (hooks_.short_press_pending && hooks_.short_press_pending()) {
    log::info(kMuteManagerTarget, "🤫 [MuteCounter] Start beep/mute deferred by trigger mode");
    co_return;
  }

  if (beep) {
    log::info(kMuteManagerTarget, "🔊 [MuteCounter] Playing start beep NOW");
    // Awaited before the mute is acquired, since a mute taken earlier would silence the cue. A
    // failed or late cue does not prevent the mute.
    auto played = co_await play_start_beep_and_wait(clock_);
    if (!played) {
      log::warn(kMuteManagerTarget,
                "⚠️ [MuteCounter] Start beep failed/timeout: " + played.error());
    }
    log::info(kMuteManagerTarget, "🔊 [MuteCounter] Start beep COMPLETED");
  } else {
    log::info(kMuteManagerTarget, "🔇 [MuteCounter] Beep SKIPPED (disabled)");
  }

  if (!mute_when_dictating) co_return;
  // The recording may have ended while the cue was playing; muting now would silence the output
  // for a session that is already over.
  if (!still_recording()) {
    log::info(kMuteManagerTarget,
              "⚠️ [MuteCounter] Session " + session + " ended before muting");
    co_return;
  }
  // Acquired under the same session that on_start stored as holder_, which is what lets the later
  // release match.
  auto acquired = co_await guard_.acquire(session);
  if (!acquired)
    log::error(kMuteManagerTarget, "❌ [MuteCounter] Failed to apply mute: " + acquired.error());
}

// Releases first and plays the cue afterwards, so the cue is not lost in this holder's mute. A
// failed release is logged and the cue still follows, unless a realtime session was active.
boost::asio::awaitable<void> MuteReferenceCounter::end_effects(core::SessionId holder,
                                                               bool realtime_active) {
  auto released = co_await guard_.release(holder);
  if (!released) {
    log::error(kMuteManagerTarget, "❌ [MuteCounter] Failed to restore mute: " + released.error());
  }
  if (realtime_active) {
    log::info(kMuteManagerTarget, "🔇 [MuteCounter] Skipping stop beep (realtime session active)");
    co_return;
  }
  co_await clock_.sleep_for(150ms);
  play_processing_beep();
}

// Releases without the pause and cue of end_effects. A failure is only logged, so the step
// finishes and later effects can run.
boost::asio::awaitable<void> MuteReferenceCounter::cancel_effects(core::SessionId holder) {
  auto released = co_await guard_.release(holder);
  if (!released) {
    log::error(kMuteManagerTarget, "❌ [MuteCounter] Failed to restore mute: " + released.error());
  }
}

}  // namespace murmurpad::audio
