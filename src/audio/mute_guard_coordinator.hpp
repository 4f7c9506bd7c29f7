// The event coordinator around the end of a recording: the stop stage that restores the audio
// and plays the processing cue, and the notification through which a cancel tells a waiting stop
// stage that the output has been unmuted.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <string_view>

#include "audio/mute_guard.hpp"
#include "log/log.hpp"
#include "runtime/clock.hpp"
#include "runtime/notify.hpp"
#include "runtime/result.hpp"

namespace murmurpad::audio {

inline constexpr std::string_view kProcessingBeepTimeout = "处理提示音播放等待超时";
inline constexpr std::string_view kAudioUnmutedEvent = "audio-unmuted";

class EventCoordinator {
 public:
  // Signalled by the cancel command once it has unmuted. Wakes only the tasks waiting at that
  // moment; nothing is kept for a later waiter.
  runtime::Notify unmute_completed;

  boost::asio::awaitable<void> wait_for_unmute_completion();
};

// The process-wide coordinator; never destroyed.
EventCoordinator& event_coordinator();

// Plays the processing cue, then waits 150 ms within a limit of 300 ms; fails with
// kProcessingBeepTimeout when the limit passes first.
boost::asio::awaitable<Result<>> play_processing_beep_and_wait(
    runtime::Clock& clock = runtime::real_clock());

// Releases `holder` from `guard` and, when that succeeded, emits "audio-unmuted" (also when the
// output stays muted for another holder or the user); the release's result.
boost::asio::awaitable<Result<>> release_mute_and_emit_unmuted(MuteGuard& guard, std::string holder,
                                                               runtime::Clock& clock);

// The stop stage after a recording. With `restore` (the mute-while-dictating setting) it lets
// the stopped session's mute go (the mute reference counter's own release at the session's end
// then finds nothing to release) and waits up to 200 ms for the unmute-completed notification.
// With `beep` it then plays the processing cue and waits for it. Its lines go under `span`.
boost::asio::awaitable<void> restore_audio_and_beep(bool restore, bool beep, std::string holder,
                                                    MuteGuard& guard,
                                                    runtime::Clock& clock = runtime::real_clock(),
                                                    log::SpanRef span = nullptr);

}  // namespace murmurpad::audio
