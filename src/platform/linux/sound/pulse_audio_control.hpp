// AudioControl over PulseAudio: the output muted for a recording and restored afterwards, each
// sound-server step run on the blocking pool. The output it controls is fixed once per process
// (the default output first seen); when there was none, every mute operation of the process
// fails with "Failed to initialize PulseAudio volume controller".
#pragma once

#include <memory>

#include "platform/audio_control.hpp"

namespace murmurpad::platform::sound {

class PulseAudioControl final : public AudioControl {
 public:
  std::string control_name() const override { return "Linux PulseAudio Control"; }
  AudioControlKind platform_kind() const override { return AudioControlKind::SystemMixer; }
  boost::asio::awaitable<Result<RecordingAudioState>> mute_for_recording() override;
  boost::asio::awaitable<Result<>> restore_after_recording(RecordingAudioState state) override;
  boost::asio::awaitable<Result<bool>> is_output_muted() override;
  // The recording mute never changes the volume: 1.0, and setting it does nothing.
  boost::asio::awaitable<Result<float>> get_output_volume() override;
  boost::asio::awaitable<Result<>> set_output_volume(float level) override;
  boost::asio::awaitable<Result<>> mute_output() override;
  boost::asio::awaitable<Result<>> unmute_output() override;
};

std::shared_ptr<AudioControl> create_pulse_audio_control();

}  // namespace murmurpad::platform::sound
