// The realtime protocol families, and which configured provider and model stream in realtime.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace murmurpad::realtime {

enum class RealtimeKind : std::uint8_t { Qwen, Mistral, AssemblyAI, VolcanoEngine, Soniox, ElevenLabs };

// "Qwen", "Mistral", "AssemblyAI", "VolcanoEngine", "Soniox", "ElevenLabs".
std::string_view realtime_kind_name(RealtimeKind kind);

// The provider text is matched case-insensitively; the model is trimmed and lower-cased. Qwen's
// model is a prefix test (dated variants match), every other rule is whole-text equality. No
// model selects Mistral.
std::optional<RealtimeKind> realtime_kind_for_model(std::string_view provider_id,
                                                    std::string_view model);

}  // namespace murmurpad::realtime
