// The start-up work that waits on devices, services, files or the network runs as background
// tasks on the asynchronous runtime, so that setup returns at once. Setup spawns them and never
// waits for them; each logs its own outcome and a failure ends only that task.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>
#include <vector>

#include "app/startup/startup_seams.hpp"
#include "core/app_state.hpp"
#include "runtime/clock.hpp"
#include "telemetry/event_emitter.hpp"
#include "telemetry/user_stats_store.hpp"

namespace murmurpad::app {

// The delays before the tasks start (the other tasks start at once).
inline constexpr std::chrono::seconds kAudioStreamDelay{1};
inline constexpr std::chrono::milliseconds kLocalModelDelay{500};
inline constexpr std::chrono::seconds kTranscriptionDelay{1};
inline constexpr std::chrono::seconds kDeviceListenerDelay{2};

// What the tasks share: the state, start-up's seams and the clock they wait on (it must outlive
// them).
struct StartupTaskContext {
  core::AppState state;
  StartupSeams seams;
  runtime::Clock* clock = nullptr;
};

// Lets the statistics store send its own events ("achievements-unlocked").
asio::awaitable<void> attach_stats_emitter(std::shared_ptr<telemetry::UserStatsStore> store,
                                           std::shared_ptr<telemetry::EventEmitter> emitter);

// After onboarding, shows the permissions tab when the microphone or accessibility permission is
// missing; records a granted accessibility permission in the state.
asio::awaitable<void> startup_permission_check(StartupTaskContext context);

// Opens the persistent capture stream early, unless the user chose not to keep the microphone.
asio::awaitable<void> preinit_persistent_audio_stream(StartupTaskContext context);

// Warms the local model runtime when the current provider (lower-case id) is the local one.
asio::awaitable<void> preload_local_model_runtime(StartupTaskContext context,
                                                  std::string provider_id);

// Points the statistics store at the data directory, loads it, and installs the callback that
// records newly unlocked achievements for the tray.
asio::awaitable<void> init_user_stats(StartupTaskContext context,
                                      std::shared_ptr<const core::HostDirs> dirs);

// The callback the statistics store calls with newly unlocked achievement ids.
void record_unlocked_achievements(const StartupTaskContext& context,
                                  const std::vector<std::string>& ids);

asio::awaitable<void> init_transcription_system_task(StartupTaskContext context);

// Starts the device monitor, unless the user chose not to keep the microphone.
asio::awaitable<void> start_audio_device_listener(StartupTaskContext context);

}  // namespace murmurpad::app
