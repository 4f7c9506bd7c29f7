// The event coordinator around the end of a recording: the stop stage that restores the audio
// and plays the processing cue, and the notification through which a cancel tells a waiting stop
// stage that the output has been unmuted.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <string_view>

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

// The stop stage after a recording. With `restore` (the mute-while-dictating setting) it emits
// "audio-unmuted" and waits up to 200 ms for the unmute-completed notification; the mute itself
// is released by its owner, the mute reference counter, when the recording ends. With `beep`
// it then plays the processing cue and waits for it.
boost::asio::awaitable<void> restore_audio_and_beep(bool restore, bool beep,
                                                    runtime::Clock& clock = runtime::real_clock());

}  // namespace murmurpad::audio
