// The audio component's two links to the rest of the application, each installed once at
// start-up (a later installation is dropped):
//   AUDIO_EVENT_SINK: named events with JSON payloads for the front end;
//   RECORDING_AUDIO_SINK: the session pool, which is told whether a session records, receives
//   the mono chunks while one does, and learns of a broken stream.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

namespace murmurpad::audio {

class AudioEventSink {
 public:
  virtual ~AudioEventSink() = default;
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
};

class RecordingAudioSink {
 public:
  virtual ~RecordingAudioSink() = default;
  // Called from the capture callback for every buffer: must be quick.
  virtual bool is_recording() = 0;
  virtual void push_samples(std::span<const float> mono, std::uint32_t sample_rate) = 0;
  virtual void on_stream_error(const std::string& error) = 0;
};

// False when a sink is installed already.
bool install_audio_event_sink(std::shared_ptr<AudioEventSink> sink);
bool install_recording_audio_sink(std::shared_ptr<RecordingAudioSink> sink);

// The installed sinks, or null.
std::shared_ptr<AudioEventSink> audio_event_sink();
RecordingAudioSink* recording_audio_sink();

// An AudioEventSink that hands events to the front end's event channel (commands/front_end_events).
class FrontEndAudioEvents final : public AudioEventSink {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
};

}  // namespace murmurpad::audio
