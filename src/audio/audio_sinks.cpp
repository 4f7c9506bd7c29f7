/*
 * Keeps the two sinks in process-wide slots that can be filled once, and passes front-end events
 * on to the event channel.
 */
#include "audio/audio_sinks.hpp"

#include <utility>

#include "commands/front_end_events.hpp"
#include "runtime/set_once.hpp"

namespace murmurpad::audio {
namespace {

runtime::SetOnce<std::shared_ptr<AudioEventSink>> g_event_sink;
runtime::SetOnce<std::shared_ptr<RecordingAudioSink>> g_recording_sink;

}  // namespace

bool install_audio_event_sink(std::shared_ptr<AudioEventSink> sink) {
  return g_event_sink.set(std::move(sink));
}

bool install_recording_audio_sink(std::shared_ptr<RecordingAudioSink> sink) {
  return g_recording_sink.set(std::move(sink));
}

std::shared_ptr<AudioEventSink> audio_event_sink() {
  // The slot gives null until a sink is installed, which callers see as an empty pointer.
  const auto* sink = g_event_sink.get();
  return sink != nullptr ? *sink : nullptr;
}

RecordingAudioSink* recording_audio_sink() {
  // The caller gets a borrowed pointer; the slot keeps ownership.
  const auto* sink = g_recording_sink.get();
  return sink != nullptr ? sink->get() : nullptr;
}

void FrontEndAudioEvents::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  commands::emit_event(event, payload);
}

}  // namespace murmurpad::audio
