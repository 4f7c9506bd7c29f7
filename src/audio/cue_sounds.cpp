/*
 * Plays cues either directly on the caller's thread or, for the waiting variants, on the blocking
 * pool from a coroutine. Both ways ask the switch first and end in the same play helper. The
 * waiting variants then sleep on the clock they are given, under a time limit, and report an error
 * only when that limit passes; a cue that could not be played does not count as one.
 */
#include "audio/cue_sounds.hpp"

#include <atomic>
#include <chrono>
#include <string>

#include "audio/log_targets.hpp"
#include "log/log.hpp"
#include "platform/platform_factories.hpp"
#include "runtime/blocking.hpp"
#include "runtime/timeout.hpp"

namespace murmurpad::audio {
namespace {

using namespace std::chrono_literals;
using platform::CueSound;

std::atomic<bool> cues_enabled_flag{true};

Result<> play(CueSound cue) {
  return platform::shared_platform_audio().play_cue_sound(cue);
}

// A function object, not a lambda: g++ 12 mishandles lambda captures inside coroutines.
struct PlayCue {
  CueSound cue;
  Result<> operator()() const { return play(cue); }
};

// Building the process-wide PlatformAudio on first use may wait for the sound server, so the
// waiting variants play from the blocking pool.
boost::asio::awaitable<Result<>> play_off_worker(CueSound cue) {
  auto played = co_await runtime::run_blocking(PlayCue{cue});
  // The outer result tells whether the pool ran the job, the inner one whether the cue played.
  // Both failures are folded into one result.
  if (!played) co_return fail(std::move(played.error()));
  co_return std::move(*played);
}

boost::asio::awaitable<void> start_beep_and_pause(runtime::Clock* clock) {
  if (!beeps_enabled("start beep")) co_return;
  auto played = co_await play_off_worker(CueSound::Start);
  // Without a sound there is nothing to wait for, so a failed play skips the pause.
  if (!played) co_return;
  co_await clock->sleep_for(650ms);
}

}  // namespace

bool beep_sounds_enabled() {
  // Relaxed order is enough because the flag guards no other data.
  return cues_enabled_flag.load(std::memory_order_relaxed);
}

void set_beep_sounds_enabled(bool enabled) {
  cues_enabled_flag.store(enabled, std::memory_order_relaxed);
}

bool beeps_enabled(std::string_view name) {
  const bool enabled = beep_sounds_enabled();
  if (!enabled) log::info(kAudioTarget, "beep disabled, skip " + std::string(name));
  return enabled;
}

void play_start_beep() {
  if (!beeps_enabled("start beep")) return;
  if (auto played = play(CueSound::Start); !played) {
    log::warn(kAudioTarget, "failed to play start beep", {{"error", played.error()}});
  }
}

void play_processing_beep() {
  if (!beeps_enabled("processing beep")) return;
  if (auto played = play(CueSound::Stop); !played) {
    log::warn(kAudioTarget, "failed to play processing beep", {{"error", played.error()}});
  }
}

void play_cancel_beep() {
  if (beeps_enabled("cancel beep")) (void)play(CueSound::Error);
}

void play_completion_beep() {
  if (beeps_enabled("completion beep")) (void)play(CueSound::Success);
}

boost::asio::awaitable<Result<>> play_start_beep_and_wait(runtime::Clock& clock) {
  // The limit spans both the play and the pause: after the 650 ms pause, 350 ms are left for
  // handing the cue over.
  auto finished = co_await runtime::with_timeout(clock, 1s, start_beep_and_pause(&clock));
  if (!finished) {
    log::error(kEventCoordinatorTarget,
               "⚠️ [EventCoordinator] " + std::string(kStartBeepTimeout));
    co_return fail(std::string(kStartBeepTimeout));
  }
  co_return Result<>();
}

boost::asio::awaitable<Result<>> play_cancel_beep_and_wait(runtime::Clock& clock) {
  if (beeps_enabled("cancel beep")) {
    auto played = co_await play_off_worker(CueSound::Error);
    (void)played;
  }
  // The limit covers this pause alone; the play above has already finished and its result is
  // dropped.
  auto finished = co_await runtime::with_timeout(clock, 200ms, clock.sleep_for(100ms));
  if (!finished) {
    log::error(kEventCoordinatorTarget,
               "⚠️ [EventCoordinator] " + std::string(kCancelBeepTimeout));
    co_return fail(std::string(kCancelBeepTimeout));
  }
  co_return Result<>();
}

}  // namespace murmurpad::audio
