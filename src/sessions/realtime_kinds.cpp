/*
 * Decides from a provider id and a model name whether a realtime kind exists for the pair, by a
 * search through a small fixed table, and gives each kind a printable name.
 */
#include <array>
#include <utility>

#include "sessions/neighbours.hpp"

namespace murmurpad::sessions {

std::string_view realtime_kind_name(RealtimeKind kind) {
  switch (kind) {
    case RealtimeKind::Qwen:
      return "Qwen";
    case RealtimeKind::AssemblyAi:
      return "AssemblyAi";
    case RealtimeKind::Volcengine:
      return "Volcengine";
    case RealtimeKind::Soniox:
      return "Soniox";
    // This kind shares the final return with values outside the enumeration.
    case RealtimeKind::ElevenLabs:
      break;
  }
  return "ElevenLabs";
}

std::optional<RealtimeKind> realtime_kind_for_model(std::string_view provider_id,
                                                    std::string_view model) {
  struct Row {
    std::string_view provider;
    std::string_view model;
    RealtimeKind kind;
  };
  // One provider may have several rows, one for each streaming model; a new model needs a row here
  // to be recognised.
  static constexpr std::array kRows{
      Row{"qwen", "qwen3-asr-flash-realtime", RealtimeKind::Qwen},
      Row{"assemblyai", "universal", RealtimeKind::AssemblyAi},
      Row{"volcanoengine", "seedasr-streaming", RealtimeKind::Volcengine},
      Row{"volcanoengine", "bigmodel-streaming", RealtimeKind::Volcengine},
      Row{"soniox", "realtime", RealtimeKind::Soniox},
      Row{"elevenlabs", "scribe_v2_realtime", RealtimeKind::ElevenLabs},
  };
  for (const Row& row : kRows) {
    // Both texts must match exactly, including case: "qwen" with "universal" finds no row and
    // gives nullopt.
    if (row.provider == provider_id && row.model == model) return row.kind;
  }
  return std::nullopt;
}

}  // namespace murmurpad::sessions
