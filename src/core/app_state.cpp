/*
 * Builds the shared state record and holds the few operations that act on its slots. Each slot
 * gets its own heap cell, so copies of the record share values instead of duplicating them. The
 * re-transcription temperature is a pure function of a count, with a wrapper that draws the count
 * from the shared counter.
 */
#include "core/app_state.hpp"

#include <algorithm>

namespace murmurpad::core {
namespace {

template <class T>
GuardedSlot<T> guarded(T value = T{}) {
  return std::make_shared<Guarded<T>>(std::move(value));
}

// The atomic is constructed in place because std::atomic can be neither copied nor moved.
template <class T>
AtomicSlot<T> atomic(T value) {
  return std::make_shared<std::atomic<T>>(value);
}

}  // namespace

AppState create_app_state(std::shared_ptr<telemetry::UserStatsStore> user_stats) {
  // Designated initializers must follow the declaration order of AppState. A slot left out here
  // would be a null pointer, and its first use would dereference null.
  return AppState{
      .recording_shortcut_capture = guarded(false),
      .current_session_id = guarded<std::optional<SessionId>>(),
      .current_recording = guarded<std::optional<SessionId>>(),
      .default_api_key = guarded<std::optional<std::string>>(),
      .initialized = guarded(false),
      .current_provider = guarded(ApiProvider::Groq),
      .groq_api_key = guarded<std::optional<std::string>>(),
      .qwen_api_key = guarded<std::optional<std::string>>(),
      .mistral_api_key = guarded<std::optional<std::string>>(),
      .volcano_credentials = guarded<std::optional<std::string>>(),
      .qwen_base_url = guarded<std::optional<std::string>>(),
      .provider_registry = std::make_shared<const ProviderRegistry>(build_provider_registry()),
      .api_provider_id = guarded<std::optional<std::string>>(),
      .provider_configs = guarded<ProviderConfigMap>(),
      .assemblyai_api_key = guarded<std::optional<std::string>>(),
      .elevenlabs_api_key = guarded<std::optional<std::string>>(),
      .current_model = guarded<std::optional<std::string>>(),
      .legacy_recording_shortcut = guarded<std::optional<std::string>>(),
      .input_language = guarded<std::optional<std::string>>(),
      .vocabulary = guarded<std::optional<std::string>>(),
      .ui_language = guarded<std::optional<std::string>>(),
      .last_audio_path = guarded<std::optional<std::string>>(),
      .last_result_text = guarded<std::optional<std::string>>(),
      .retranscription_count = atomic<std::uint32_t>(0),
      .user_stats = std::move(user_stats),
      .mute_when_dictating = guarded(true),
      .cue_sounds_enabled = guarded(true),
      .output_notice_shown = atomic(false),
      .accessibility_granted = atomic(false),
      .permission_return_pending = atomic(false),
      .undelivered_text = guarded<std::optional<std::string>>(),
      .has_pending_achievements = atomic(false),
      .pending_achievement_ids = guarded<std::vector<std::string>>(),
      .shortcuts = guarded<std::vector<ShortcutConfig>>(),
  };
}

// Touches only the identifier text; current_provider is a separate slot that the caller sets
// itself.
void set_state_api_key(const AppState& state, std::string provider_id) {
  state.api_provider_id->set(std::move(provider_id));
}

float retranscription_temperature(std::uint32_t count) {
  // Counts 0, 1 and 2 give 0.2, 0.3 and 0.4; from 3 on the result stays at 0.5.
  return std::min(0.5f, 0.2f + 0.1f * static_cast<float>(count));
}

float next_retranscription_temperature(const AppState& state) {
  // fetch_add answers the value before the increment, so the first call on a fresh record gets
  // 0.2, and concurrent calls each draw a different count.
  return retranscription_temperature(state.retranscription_count->fetch_add(1));
}

}  // namespace murmurpad::core
