// PlatformAudio: cue sounds and the volume and mute switch of the system's audio output.
//
// Every operation blocks briefly on the sound server; asynchronous code runs them on the blocking
// pool. The mute and unmute operations are built here from the mute query and the toggle, so
// every implementation verifies a mute change the same way.
#pragma once

#include <cstdint>

#include "runtime/result.hpp"

namespace murmurpad::platform {

// The cue that marks a step of a dictation; the value is the code the cue is played by.
enum class CueSound : std::uint8_t {
  Start = 0,    // a recording starts
  Stop = 1,     // a recording ends and processing begins
  Success = 2,  // a result has been delivered
  Error = 3,    // a recording or its result is cancelled
};

class PlatformAudio {
 public:
  virtual ~PlatformAudio() = default;

  // Starts the cue and returns without waiting for it to end.
  virtual Result<> play_cue_sound(CueSound cue) = 0;
  // `level` from 0.0 to 1.0.
  virtual Result<> set_system_volume(float level) = 0;
  virtual Result<float> get_system_volume() = 0;
  // Flips the output's mute switch; answers the state it set.
  virtual Result<bool> toggle_system_mute() = 0;
  virtual Result<bool> is_system_muted() = 0;

  // Mutes the output unless it is muted already. A failed query or toggle is passed on; a toggle
  // that leaves the output unmuted fails with "Failed to mute: toggle operation did not result in
  // muted state".
  Result<> mute_system_output();
  // The reverse, failing with "Failed to unmute: toggle operation did not result in unmuted
  // state".
  Result<> unmute_system_output();

 private:
  Result<> switch_mute_to(bool muted);
};

}  // namespace murmurpad::platform
