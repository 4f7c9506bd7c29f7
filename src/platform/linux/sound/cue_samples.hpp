// The cue sounds in the sound server's sample cache. The sounds are chosen and decoded once per
// process, uploaded on the first cue of each connection to the server (so a restarted server gets
// them before its first cue, not after a silent one) and again when a play finds one missing,
// and played on the default output with pa_context_play_sample, which returns at once.
//
// Which sound a cue plays, from the first that could be loaded:
//   Start    the theme's short pop, else the alert sound
//   Stop     the half-volume copy of "tink.wav", else the pop, else the alert sound
//   Success  "hero.wav" (else the theme's "complete"), else the alert sound
//   Error    the alert sound (the theme's bell)
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/linux/pulse/pulse_connection.hpp"
#include "platform/linux/sound/sound_files.hpp"
#include "platform/platform_audio.hpp"
#include "runtime/result.hpp"

namespace murmurpad::platform::sound {

class CueSamples {
 public:
  // Chooses and decodes the sounds on first use.
  static CueSamples& instance();

  // Hands the cue to the server without waiting for it to sound. Fails when the server cannot
  // be reached or no sound could be loaded for the cue.
  Result<> play(CueSound cue);

 private:
  struct Sample {
    std::string name;  // in the server's sample cache
    PcmSound pcm;
    std::uint64_t uploaded_on = 0;  // the connection it was uploaded on; 0: not uploaded
  };

  CueSamples();
  Sample* choose(CueSound cue);
  // With the mainloop lock held.
  Result<> upload(pulse::PulseConnection::Locked& locked, pa_context* context, Sample& sample);
  static void on_played(pa_context* context, int success, void* self);

  std::optional<Sample> hero_;
  std::optional<Sample> pop_;
  std::optional<Sample> quiet_tink_;
  std::optional<Sample> alert_;
  // Set on the mainloop thread when the server did not know a sample: upload again.
  bool lost_ = false;
};

}  // namespace murmurpad::platform::sound
