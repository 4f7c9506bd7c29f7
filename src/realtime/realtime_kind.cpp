/*
 * Decides whether a provider and model pair has a realtime session kind, and gives each kind its
 * display name. An unknown provider or a model that does not match gives nullopt.
 */
#include "realtime/realtime_kind.hpp"

#include <array>
#include <string>

#include "core/api_provider.hpp"
#include "unicode/text.hpp"

namespace murmurpad::realtime {

std::string_view realtime_kind_name(RealtimeKind kind) {
  // Indexed by the enum's value without a range check, so the order must follow RealtimeKind and a
  // new kind needs its name in the same place.
  static constexpr std::array<std::string_view, 6> kNames{
      "Qwen", "Mistral", "AssemblyAI", "VolcanoEngine", "Soniox", "ElevenLabs"};
  return kNames[static_cast<std::size_t>(kind)];
}

std::optional<RealtimeKind> realtime_kind_for_model(std::string_view provider_id,
                                                    std::string_view model) {
  const std::optional<core::ApiProvider> provider = core::parse_api_provider(provider_id);
  if (!provider) return std::nullopt;
  // Case and outer spaces do not matter: " Universal " matches "universal".
  const std::string name = unicode::to_lower(unicode::trim(model));
  switch (*provider) {
    case core::ApiProvider::Qwen:
      // Matches by prefix, so names with a suffix after it also qualify; the other providers need
      // the exact name.
      if (name.starts_with("qwen3-asr-flash-realtime")) return RealtimeKind::Qwen;
      break;
    case core::ApiProvider::AssemblyAI:
      if (name == "universal") return RealtimeKind::AssemblyAI;
      break;
    case core::ApiProvider::VolcanoEngine:
      if (name == "seedasr-streaming" || name == "bigmodel-streaming") {
        return RealtimeKind::VolcanoEngine;
      }
      break;
    case core::ApiProvider::Soniox:
      if (name == "realtime") return RealtimeKind::Soniox;
      break;
    case core::ApiProvider::ElevenLabs:
      if (name == "scribe_v2_realtime") return RealtimeKind::ElevenLabs;
      break;
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace murmurpad::realtime
