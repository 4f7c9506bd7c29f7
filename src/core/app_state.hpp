// AppState: the one state record the application shell manages. Every command, event handler and
// start-up task reaches the shared state of the program through it.
//
// The record is a fixed set of slots, each an independently shared cell with its own lock (or an
// atomic), so that one slot can be handed to a task or thread on its own. No lock covers the whole
// record: holders take the slot they need and lock only that slot. Copying the record takes one
// more reference on every slot; the copy and the original see the same values.
//
// Nothing here reads a file: values that come from settings are filled in by start-up.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/api_provider.hpp"
#include "core/provider_config.hpp"
#include "core/provider_registry.hpp"
#include "core/shortcuts.hpp"

namespace murmurpad::telemetry {
class UserStatsStore;
}

namespace murmurpad::core {

// A value behind its own mutex. Lock only for a read or a change; never across co_await.
template <class T>
class Guarded {
 public:
  // Holds the mutex while alive and gives access to the value.
  class Locked {
   public:
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    friend class Guarded;
    Locked(std::mutex& mutex, T& value) : lock_(mutex), value_(&value) {}
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  explicit Guarded(T value = T{}) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  Locked lock() { return Locked(mutex_, value_); }
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // Stores `value` and answers the previous one.
  T exchange(T value) {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, std::move(value));
  }

 private:
  mutable std::mutex mutex_;
  T value_;
};

template <class T>
using GuardedSlot = std::shared_ptr<Guarded<T>>;
template <class T>
using AtomicSlot = std::shared_ptr<std::atomic<T>>;

// A recording session's id: the text form of its UUID.
using SessionId = std::string;

// Provider identifier -> that provider's configuration (its key and text settings).
using ProviderConfigMap = std::map<std::string, ProviderConfig, std::less<>>;

struct AppState {
  // True while the front end captures a new recording shortcut.
  GuardedSlot<bool> recording_shortcut_capture;
  GuardedSlot<std::optional<SessionId>> current_session_id;
  // The session of the recording in progress; taken and cleared when it stops.
  GuardedSlot<std::optional<SessionId>> current_recording;
  // A copy of the Groq key, set together with groq_api_key; a late fallback of the Groq lookup.
  GuardedSlot<std::optional<std::string>> default_api_key;
  // Set once start-up has loaded the provider keys, whether or not a usable one was found.
  GuardedSlot<bool> initialized;
  GuardedSlot<ApiProvider> current_provider;
  // The key slots hold secrets: never log their values.
  GuardedSlot<std::optional<std::string>> groq_api_key;
  GuardedSlot<std::optional<std::string>> qwen_api_key;
  GuardedSlot<std::optional<std::string>> mistral_api_key;
  GuardedSlot<std::optional<std::string>> volcano_credentials;
  GuardedSlot<std::optional<std::string>> qwen_base_url;
  // Read-only once built: shared without a lock.
  std::shared_ptr<const ProviderRegistry> provider_registry;
  // The current provider identifier as saved by the provider switch.
  GuardedSlot<std::optional<std::string>> api_provider_id;
  GuardedSlot<ProviderConfigMap> provider_configs;
  GuardedSlot<std::optional<std::string>> assemblyai_api_key;
  GuardedSlot<std::optional<std::string>> elevenlabs_api_key;
  GuardedSlot<std::optional<std::string>> current_model;
  // The single recording shortcut of older versions.
  GuardedSlot<std::optional<std::string>> legacy_recording_shortcut;
  GuardedSlot<std::optional<std::string>> input_language;
  GuardedSlot<std::optional<std::string>> vocabulary;
  GuardedSlot<std::optional<std::string>> ui_language;
  GuardedSlot<std::optional<std::string>> last_audio_path;
  GuardedSlot<std::optional<std::string>> last_result_text;
  // How often the last recording was transcribed again; see retranscription_temperature.
  AtomicSlot<std::uint32_t> retranscription_count;
  std::shared_ptr<telemetry::UserStatsStore> user_stats;
  // The caches the features use; the two flag commands update them when they write the files.
  GuardedSlot<bool> mute_when_dictating;
  GuardedSlot<bool> cue_sounds_enabled;
  // Set by the output stage when it keeps an undelivered text and has shown a notice about it.
  AtomicSlot<bool> output_notice_shown;
  AtomicSlot<bool> accessibility_granted;
  // Set when typing a result failed for lack of the accessibility permission; whoever swaps it
  // back to false first opens the settings window on the permissions tab.
  AtomicSlot<bool> permission_return_pending;
  // An output that was not delivered, kept for the permissions tab.
  GuardedSlot<std::optional<std::string>> undelivered_text;
  // Read by the tray menu.
  AtomicSlot<bool> has_pending_achievements;
  // Exact-text ids, unlike the statistics' own case-folded comparison.
  GuardedSlot<std::vector<std::string>> pending_achievement_ids;
  GuardedSlot<std::vector<ShortcutConfig>> shortcuts;
};

// A fresh record: no recording, groq as current provider, no keys, the mute and cue-sound caches
// true, every flag false, every list and map empty, the eight built-in provider descriptors.
// `user_stats` is the usage-statistics store the record shares (the run function passes
// telemetry::make_user_stats_store()). Fails only by exhausting memory.
AppState create_app_state(std::shared_ptr<telemetry::UserStatsStore> user_stats);

// Replaces the saved provider identifier (api_provider_id) under its lock.
void set_state_api_key(const AppState& state, std::string provider_id);

// The sampling temperature of a re-transcription, from the counter's value before it was
// incremented: the smaller of 0.5 and 0.2 + 0.1 x count.
float retranscription_temperature(std::uint32_t count);

// Counts one more re-transcription of the last recording and answers its temperature.
float next_retranscription_temperature(const AppState& state);

}  // namespace murmurpad::core
