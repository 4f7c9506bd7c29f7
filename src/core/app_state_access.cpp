/*
 * Looks up values that an AppState keeps in guarded slots, and stores provider keys there. Getter
 * and setter share one lookup from provider id to slot, so both agree on where a key lives. The
 * language and vocabulary loaders try their slot first and turn to the settings reader when it has
 * no usable value; they do not put the result back into the slot.
 */
#include "core/app_state_access.hpp"

#include "core/language_settings.hpp"
#include "core/vocabulary.hpp"

namespace murmurpad::core {

namespace {

using KeySlot = GuardedSlot<std::optional<std::string>>;

// The pointer leads into `state`, so it must not outlive it. Ids match byte for byte; an unknown
// one gives null. Callers also test the slot itself, which may be unset.
const KeySlot* key_slot(const AppState& state, std::string_view provider_id) {
  if (provider_id == "groq") return &state.groq_api_key;
  if (provider_id == "qwen") return &state.qwen_api_key;
  if (provider_id == "mistral") return &state.mistral_api_key;
  if (provider_id == "assemblyai") return &state.assemblyai_api_key;
  if (provider_id == "elevenlabs") return &state.elevenlabs_api_key;
  if (provider_id == "volcanoengine") return &state.volcano_credentials;
  return nullptr;
}

}  // namespace

std::optional<std::string> get_provider_api_key_from_state(const AppState& state,
                                                           std::string_view provider_id) {
  // The Volcano Engine slot holds the credentials JSON, read only by the key resolution.
  if (provider_id == "volcanoengine") return std::nullopt;
  const KeySlot* slot = key_slot(state, provider_id);
  if (slot == nullptr || !*slot) return std::nullopt;
  auto key = (*slot)->get();
  if (!key || key->empty()) return std::nullopt;
  return key;
}

void set_provider_api_key_in_state(const AppState& state, std::string_view provider_id,
                                   std::string key) {
  if (state.provider_configs) {
    auto configs = state.provider_configs->lock();
    if (auto entry = configs->find(provider_id); entry != configs->end()) {
      // Copied rather than moved, because the slot below still needs the text.
      entry->second.api_key = key;
    }
  }
  const KeySlot* slot = key_slot(state, provider_id);
  if (slot != nullptr && *slot) (*slot)->set(std::move(key));
}

Result<std::string> load_input_language(const AppState& state) {
  if (state.input_language) {
    auto cached = state.input_language->get();
    if (cached && !cached->empty()) return std::move(*cached);
  }
  return read_input_language();
}

Result<std::string> load_vocabulary(const AppState& state) {
  if (state.vocabulary) {
    auto cached = state.vocabulary->get();
    if (cached) return std::move(*cached);
  }
  return read_vocabulary();
}

}  // namespace murmurpad::core
