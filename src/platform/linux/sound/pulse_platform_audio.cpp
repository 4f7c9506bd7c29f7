/*
 * Passes cues to the shared CueSamples and volume and mute calls to the mixer, after checking the
 * level's range and that an output was found at construction.
 */
#include "platform/linux/sound/pulse_platform_audio.hpp"

#include <cmath>

#include "platform/linux/sound/cue_samples.hpp"
#include "platform/linux/sound/pulse_mixer.hpp"

namespace murmurpad::platform::sound {

PulsePlatformAudio::PulsePlatformAudio() {
  // The cache is never refreshed, so when it is empty the server is asked again for this object.
  if (const std::string& cached = default_output_device_cache(); !cached.empty()) {
    output_device_ = cached;
  } else if (auto fresh = get_default_output_device()) {
    output_device_ = std::move(*fresh);
  }
}

Result<> PulsePlatformAudio::play_cue_sound(CueSound cue) {
  return CueSamples::instance().play(cue);
}

Result<> PulsePlatformAudio::set_system_volume(float level) {
  // NaN needs its own test because both comparisons are false for it.
  if (std::isnan(level) || level < 0.0F || level > 1.0F) {
    return fail(std::string(kVolumeOutOfRange));
  }
  if (!output_device_) return fail(std::string(kNoVolumeController));
  return set_volume(*output_device_, level);
}

Result<float> PulsePlatformAudio::get_system_volume() {
  if (!output_device_) return fail(std::string(kNoVolumeController));
  return get_volume(*output_device_);
}

Result<bool> PulsePlatformAudio::toggle_system_mute() {
  if (!output_device_) return fail(std::string(kNoVolumeController));
  auto muted = get_mute_state();
  if (!muted) return muted;
  if (auto changed = set_mute_state(!*muted); !changed) return fail(std::move(changed.error()));
  // Returns the new state: a muted output is unmuted and gives false.
  return !*muted;
}

Result<bool> PulsePlatformAudio::is_system_muted() {
  if (!output_device_) return fail(std::string(kNoVolumeController));
  return get_mute_state();
}

std::unique_ptr<PlatformAudio> create_pulse_platform_audio() {
  return std::make_unique<PulsePlatformAudio>();
}

}  // namespace murmurpad::platform::sound
