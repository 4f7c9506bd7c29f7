// The cue sounds of a dictation, played through the process-wide PlatformAudio: start, stop
// (processing begins), success and error. Every cue first checks the user's "Beep Sounds"
// switch. The waiting variants play a cue and hold the caller for a bounded time, so that the
// next step (muting the output, finishing a cancel) does not cut the cue off.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <string_view>

#include "runtime/clock.hpp"
#include "runtime/result.hpp"

namespace murmurpad::audio {

// The switch of the setting `beep_sounds`; on until start-up or a settings command changes it.
// Read and written without locking; a change is seen by the next cue.
bool beep_sounds_enabled();
void set_beep_sounds_enabled(bool enabled);

// The switch, logging "beep disabled, skip <name>" when it is off.
bool beeps_enabled(std::string_view name);

// Fire and forget: each returns once the cue has been handed to the sound server. A failure of
// the start and processing cues is logged as a warning; the others are dropped.
void play_start_beep();
void play_processing_beep();
void play_cancel_beep();
void play_completion_beep();

inline constexpr std::string_view kStartBeepTimeout = "播放提示音超时";
inline constexpr std::string_view kCancelBeepTimeout = "取消提示音播放等待超时";

// Plays the start cue and waits 650 ms for it to sound, all within 1 s; a switched-off cue or a
// failed play ends at once. Fails with kStartBeepTimeout when the second passes first.
boost::asio::awaitable<Result<>> play_start_beep_and_wait(
    runtime::Clock& clock = runtime::real_clock());

// Plays the error cue when the switch is on and then waits 100 ms within a limit of 200 ms (also
// with the switch off). Fails with kCancelBeepTimeout when the limit passes first.
boost::asio::awaitable<Result<>> play_cancel_beep_and_wait(
    runtime::Clock& clock = runtime::real_clock());

}  // namespace murmurpad::audio
