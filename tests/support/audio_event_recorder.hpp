// The audio module's event sink as an EventRecorder, for tests that link mp_audio.
#pragma once

#include "audio/audio_sinks.hpp"
#include "support/event_recorder.hpp"

namespace murmurpad::testing {

class AudioEventRecorder final : public audio::AudioEventSink, public EventRecorder {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    record(event, payload);
  }
};

}  // namespace murmurpad::testing
