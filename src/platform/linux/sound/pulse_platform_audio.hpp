// PlatformAudio over PulseAudio: cue sounds from the sample cache, and the volume and mute switch
// of the output. The object keeps the output it was built with for the volume operations; the
// mute operations need that output to exist and then act on the current default output.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/platform_audio.hpp"

namespace murmurpad::platform::sound {

inline constexpr std::string_view kNoVolumeController =
    "PulseAudio volume controller not available";
inline constexpr std::string_view kVolumeOutOfRange = "Volume must be between 0.0 and 1.0";

class PulsePlatformAudio final : public PlatformAudio {
 public:
  // Takes the default output seen first by the process, else asks the server now.
  PulsePlatformAudio();

  Result<> play_cue_sound(CueSound cue) override;
  Result<> set_system_volume(float level) override;
  Result<float> get_system_volume() override;
  Result<bool> toggle_system_mute() override;
  Result<bool> is_system_muted() override;

 private:
  std::optional<std::string> output_device_;
};

std::unique_ptr<PlatformAudio> create_pulse_platform_audio();

}  // namespace murmurpad::platform::sound
