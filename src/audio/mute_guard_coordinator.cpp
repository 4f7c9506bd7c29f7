/*
 * Runs the stop stage that follows a recording. restore_audio_and_beep drives the steps in order:
 * it releases the mute, reports the unmute to the event sink, waits briefly for the coordinator's
 * notification, and then plays the processing cue, so the cue comes after the attempt to unmute. A
 * failure in one step is logged and the next step still runs, because no step returns early from
 * the stage.
 */
#include "audio/mute_guard_coordinator.hpp"

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "audio/audio_sinks.hpp"
#include "audio/cue_sounds.hpp"
#include "audio/log_targets.hpp"
#include "log/log.hpp"
#include "runtime/blocking.hpp"
#include "runtime/timeout.hpp"

namespace murmurpad::audio {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kStageTarget = "murmurpad_speech::modules::commands::audio_commands";

void emit_audio_unmuted(runtime::Clock& clock) {
  auto sink = audio_event_sink();
  if (!sink) return;
  // The payload carries wall-clock milliseconds since the epoch, taken from the passed clock.
  const auto now =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock.system_now().time_since_epoch());
  nlohmann::ordered_json payload = {{"timestamp_ms", static_cast<std::int64_t>(now.count())}};
  sink->emit(kAudioUnmutedEvent, payload);
}

}  // namespace

boost::asio::awaitable<void> EventCoordinator::wait_for_unmute_completion() {
  co_await unmute_completed.notified();
}

EventCoordinator& event_coordinator() {
  static EventCoordinator* const coordinator = new EventCoordinator();
  return *coordinator;
}

boost::asio::awaitable<Result<>> play_processing_beep_and_wait(runtime::Clock& clock) {
  // The first cue of the process may wait for the sound server, so it plays from the pool.
  auto played = co_await runtime::run_blocking(&play_processing_beep);
  (void)played;
  // The sleep starts once the pool call has returned, and runs whether or not the cue could be
  // played. At half the limit it normally ends first, so the timeout branch is for a sleep that
  // comes back very late.
  auto waited = co_await runtime::with_timeout(clock, 300ms, clock.sleep_for(150ms));
  if (!waited) {
    log::error(kEventCoordinatorTarget,
               "⚠️ [EventCoordinator] " + std::string(kProcessingBeepTimeout));
    co_return fail(std::string(kProcessingBeepTimeout));
  }
  co_return Result<>();
}

boost::asio::awaitable<Result<>> release_mute_and_emit_unmuted(MuteGuard& guard, std::string holder,
                                                               runtime::Clock& clock) {
  Result<> released = co_await guard.release(std::move(holder));
  if (released) emit_audio_unmuted(clock);
  co_return released;
}

boost::asio::awaitable<void> restore_audio_and_beep(bool restore, bool beep, std::string holder,
                                                    MuteGuard& guard, runtime::Clock& clock,
                                                    log::SpanRef span) {
  if (restore) {
    Result<> released = co_await release_mute_and_emit_unmuted(guard, std::move(holder), clock);
    if (!released)
      log::error(kStageTarget, "⚠️ 恢复音频失败: " + released.error(), {}, span);
    // The limit keeps a stop going when nobody signals: after 200 ms without a notification the
    // stage logs that and moves on to the cue. The wait also runs when the release has failed.
    auto notified = co_await runtime::with_timeout(
        clock, 200ms, event_coordinator().wait_for_unmute_completion());
    if (notified) {
      log::info(kStageTarget, "✅ 收到取消静音完成通知", {}, span);
    } else {
      log::info(kStageTarget, "⚠️ 等待取消静音超时", {}, span);
    }
  }
  if (beep) {
    auto played = co_await play_processing_beep_and_wait(clock);
    if (!played)
      log::error(kStageTarget, "⚠️ 播放处理提示音失败: " + played.error(), {}, span);
  }
}

}  // namespace murmurpad::audio
