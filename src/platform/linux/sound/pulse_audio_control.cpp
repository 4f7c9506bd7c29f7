/*
 * Mutes the default output while a recording runs and unmutes it afterwards only if this code did
 * the muting. Each mute query or change hands a ControllerStep to the blocking pool, where the
 * step first checks that an output was found and then calls the mixer. The RecordingAudioState
 * returned by mute_for_recording() carries the decision to restore_after_recording(), so the
 * caller has to keep it in between.
 */
#include "platform/linux/sound/pulse_audio_control.hpp"

#include "log/log.hpp"
#include "platform/linux/sound/pulse_mixer.hpp"
#include "platform/linux/sound/sound_log.hpp"
#include "runtime/blocking.hpp"

namespace murmurpad::platform::sound {
namespace {

// The output the asynchronous operations control, fixed on first use; empty for none.
const std::string& async_volume_controller() {
  // A failed lookup is kept too: once this is empty, every later step fails.
  static const std::string controller = [] {
    if (const std::string& cached = default_output_device_cache(); !cached.empty()) return cached;
    auto fresh = get_default_output_device();
    return fresh ? *fresh : std::string();
  }();
  return controller;
}

// A function object, not a lambda: g++ 12 mishandles lambda captures inside coroutines.
template <class T>
struct ControllerStep {
  Result<T> (*body)(bool);
  bool argument;

  // The name is only tested for being present; body looks up the default sink itself on each call.
  // The first lookup blocks, so it belongs here on the pool thread.
  Result<T> operator()() const {
    if (async_volume_controller().empty()) {
      return fail("Failed to initialize PulseAudio volume controller");
    }
    return body(argument);
  }
};

template <class T>
boost::asio::awaitable<Result<T>> on_blocking_pool(Result<T> (*body)(bool), bool argument) {
  auto outcome = co_await runtime::run_blocking(ControllerStep<T>{body, argument});
  // Two results are nested: this one is the pool task's own failure, the inner one is what body
  // returned.
  if (!outcome) co_return fail("Async task failed: " + outcome.error());
  co_return std::move(*outcome);
}

Result<bool> read_mute(bool) {
  return get_mute_state();
}
Result<> write_mute(bool muted) {
  return set_mute_state(muted);
}

}  // namespace

boost::asio::awaitable<Result<RecordingAudioState>> PulseAudioControl::mute_for_recording() {
  auto muted = co_await is_output_muted();
  if (!muted) co_return fail(std::move(muted.error()));
  // An output that was already muted is left out of the restore, so the user's own mute outlives
  // the recording.
  if (*muted) {
    log::info(kRecordingAudioLogTarget,
              "📢 [PulseAudio] System already muted, skipping mute operation");
    RecordingAudioState already{.muted_by_us = false, .was_muted = true, .prior_mute = {}};
    co_return already;
  }
  log::info(kRecordingAudioLogTarget, "🔇 [PulseAudio] Muting system audio for recording");
  auto changed = co_await mute_output();
  if (!changed) co_return fail(std::move(changed.error()));
  RecordingAudioState ours{.muted_by_us = true, .was_muted = false, .prior_mute = false};
  co_return ours;
}

boost::asio::awaitable<Result<>> PulseAudioControl::restore_after_recording(
    RecordingAudioState state) {
  if (!state.muted_by_us) {
    log::info(kRecordingAudioLogTarget,
              "📢 [PulseAudio] Audio state was not modified, skipping restore");
    co_return Result<>();
  }
  // The state from a successful mute, was_muted false with prior_mute false, takes this branch.
  if (!state.was_muted && state.prior_mute == false) {
    log::info(kRecordingAudioLogTarget, "🔊 [PulseAudio] Unmuting system audio after recording");
    co_return co_await unmute_output();
  }
  co_return Result<>();
}

boost::asio::awaitable<Result<bool>> PulseAudioControl::is_output_muted() {
  return on_blocking_pool<bool>(&read_mute, false);
}

boost::asio::awaitable<Result<float>> PulseAudioControl::get_output_volume() {
  co_return 1.0F;
}

boost::asio::awaitable<Result<>> PulseAudioControl::set_output_volume(float) {
  co_return Result<>();
}

boost::asio::awaitable<Result<>> PulseAudioControl::mute_output() {
  return on_blocking_pool<void>(&write_mute, true);
}

boost::asio::awaitable<Result<>> PulseAudioControl::unmute_output() {
  return on_blocking_pool<void>(&write_mute, false);
}

std::shared_ptr<AudioControl> create_pulse_audio_control() {
  return std::make_shared<PulseAudioControl>();
}

}  // namespace murmurpad::platform::sound
