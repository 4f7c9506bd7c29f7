// Log targets of realtime transcription; log filters and the daily log name them.
#pragma once

#include <string_view>

namespace murmurpad::realtime {

// The constants are inline so that the files including this header share one definition of each.
// Changing a string changes which filter entries match it, so filters must change along with it.
inline constexpr std::string_view kManagerTarget = "murmurpad_speech_realtime::realtime::manager";
inline constexpr std::string_view kStateTarget = "murmurpad_speech_realtime::realtime::state";
inline constexpr std::string_view kGateTarget =
    "murmurpad_speech_realtime::realtime::silence_gate";
// The emitter warns here when it skips an update for want of a session id.
inline constexpr std::string_view kEventsTarget = "murmurpad_speech_realtime::realtime::events";
inline constexpr std::string_view kSonioxTarget =
    "murmurpad_speech_realtime::realtime::providers::soniox";
inline constexpr std::string_view kElevenLabsTarget =
    "murmurpad_speech_realtime::realtime::providers::elevenlabs";
// Both halves of the session, sending and reading, use this one target.
inline constexpr std::string_view kAssemblyAiTarget =
    "murmurpad_speech_realtime::realtime::providers::assemblyai";
inline constexpr std::string_view kQwenTarget =
    "murmurpad_speech_realtime::realtime::providers::qwen";
inline constexpr std::string_view kVolcanoTarget =
    "murmurpad_speech_realtime::realtime::providers::volcano";

}  // namespace murmurpad::realtime
