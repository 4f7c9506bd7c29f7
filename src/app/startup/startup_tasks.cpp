/*
 * Runs the slower parts of start-up as independent coroutines: permissions, the capture stream,
 * the local model, statistics, transcription and the device listener. Each takes its context by
 * value, so its copy stays valid while the coroutine is suspended. File and permission reads go
 * through run_blocking, which keeps them off the asynchronous threads. Results reach the rest of
 * the program through the shared application state and the seams, and a failure is logged or ends
 * the task early.
 */
#include "app/startup/startup_tasks.hpp"

#include <algorithm>

#include "audio/persistent_audio_manager.hpp"
#include "core/boolean_settings.hpp"
#include "core/onboarding_choice.hpp"
#include "core/provider_files.hpp"
#include "core/provider_manager.hpp"
#include "host/log_targets.hpp"
#include "log/log.hpp"
#include "platform/platform_factories.hpp"
#include "runtime/blocking.hpp"
#include "transcription/local_model_warmup.hpp"
#include "transcription/transcription_system.hpp"
#include "tray/pipeline_bubble.hpp"
#include "tray/queue_monitor.hpp"
#include "unicode/text.hpp"

namespace murmurpad::app {
namespace {

using platform::PermissionStatus;

// What the front end's onboarding leaves behind: a stored choice, or else a Groq key.
bool onboarding_complete() {
  // A failed read is logged and then handled like a missing choice, so the Groq key still decides.
  auto choice = core::read_onboarding_choice();
  if (!choice) {
    log::warn(host::kAppShellTarget,
              "⚠️ 读取引导状态失败，先跳过启动权限检查: " + choice.error());
  } else if (choice->has_value()) {
    return true;
  }
  std::optional<std::string> key;
  // A cached configuration wins over the key file: when its key is blank the file is not
  // consulted, and onboarding counts as unfinished.
  if (auto cached = core::global_provider_manager()->configs().find("groq")) {
    key = cached->api_key;
  } else if (auto stored = core::read_provider_api_key("groq")) {
    key = *stored;
  }
  // A key of spaces alone counts as no key.
  return key && !unicode::trim(*key).empty();
}

struct PermissionSnapshot {
  PermissionStatus microphone = PermissionStatus::NotDetermined;
  bool accessibility_trusted = false;
};

// Each accessibility status other than Granted is reduced to "not trusted", while the microphone
// status is kept whole because the caller treats NoDevice differently from a refusal. It is called
// through run_blocking.
PermissionSnapshot read_permissions() {
  const auto& factories = platform::platform_factories();
  const PermissionStatus microphone = factories.permissions()->microphone_status();
  const PermissionStatus accessibility = factories.permissions()->accessibility_status();
  return {.microphone = microphone,
          .accessibility_trusted = accessibility == PermissionStatus::Granted};
}

}  // namespace

// Both pointers are taken by value, so the coroutine keeps the store alive until the emitter is
// set.
asio::awaitable<void> attach_stats_emitter(std::shared_ptr<telemetry::UserStatsStore> store,
                                           std::shared_ptr<telemetry::EventEmitter> emitter) {
  co_await store->set_event_emitter(std::move(emitter));
}

asio::awaitable<void> startup_permission_check(StartupTaskContext context) {
  auto check_onboarding = [] { return onboarding_complete(); };
  auto complete = co_await runtime::run_blocking(check_onboarding);
  // A blocking call that failed is treated like unfinished onboarding, so no window comes forward
  // on an uncertain answer.
  if (!complete || !*complete) {
    log::info(host::kAppShellTarget, "🛡️ 引导未完成，启动时跳过权限检查");
    co_return;
  }
  auto ask_platform = [] { return read_permissions(); };
  auto permissions = co_await runtime::run_blocking(ask_platform);
  if (!permissions) co_return;
  // The microphone can keep the tab closed only once accessibility is trusted. With accessibility
  // missing, the tab is shown even when the microphone is granted or absent; with accessibility
  // trusted, a microphone still NotDetermined also leads to the tab.
  if (permissions->accessibility_trusted) {
    context.state.accessibility_granted->store(true);
    if (permissions->microphone == PermissionStatus::Granted) co_return;
    // Without an input device there is no permission to grant: the permissions tab could not
    // help, and a desktop without a microphone would bring the window forward at every start.
    if (permissions->microphone == PermissionStatus::NoDevice) {
      log::info(host::kAppShellTarget,
                "🛡️ No microphone is connected; the permissions tab stays closed");
      co_return;
    }
  }
  auto shown = context.seams.output.show_permissions_tab(permissions->microphone,
                                                         permissions->accessibility_trusted);
  if (!shown)
    log::warn(host::kAppShellTarget, "⚠️ 显示权限标签页失败: " + shown.error());
}

asio::awaitable<void> preinit_persistent_audio_stream(StartupTaskContext context) {
  co_await context.clock->sleep_for(kAudioStreamDelay);
  auto reload_flag = [] { core::load_retain_microphone_permission(); };
  // The flag is reloaded before it is tested, so the decision follows the stored setting. The
  // result of the blocking call is not looked at: if it fails, the flag is used as it stands.
  co_await runtime::run_blocking(reload_flag);
  if (!core::retain_microphone_permission_flag()) {
    log::info(host::kAppShellTarget,
              "ℹ️ 保持麦克风权限已关闭，将在录音时请求");
    co_return;
  }
  Result<> started = co_await audio::start_persistent_audio_manager();
  if (started) {
    log::info(host::kAppShellTarget, "✅ 音频流预初始化成功，首次录音将无延迟");
  } else {
    // A failure here is not fatal, since the stream is only being opened ahead of the first
    // recording.
    log::warn(host::kAppShellTarget,
              "⚠️ 音频流预初始化失败（可能缺少权限）: " + started.error());
    log::info(host::kAppShellTarget, "ℹ️ 将在首次录音时请求权限");
  }
}

asio::awaitable<void> preload_local_model_runtime(StartupTaskContext context,
                                                  std::string provider_id) {
  co_await context.clock->sleep_for(kLocalModelDelay);
  std::shared_ptr<const core::ProviderRegistry> registry = context.state.provider_registry;
  // The lambda holds its own copies of the id and the registry pointer, because it runs on another
  // thread. An unknown provider gives an empty fallback model, and a failed read gives an empty
  // name.
  auto read_model = [provider_id, registry] {
    auto descriptor = registry->lookup_provider_descriptor(provider_id);
    const std::string fallback = descriptor ? std::string(descriptor->default_model()) : "";
    auto read = core::read_provider_model(provider_id, fallback);
    return read ? *read : std::string();
  };
  auto model = co_await runtime::run_blocking(read_model);
  // The id is compared without regard to ASCII case. The model name read above serves only the log
  // line, as the warm-up takes no argument.
  if (!unicode::ascii_iequals(provider_id, "local")) co_return;
  log::info(host::kAppShellTarget,
            "🤖 [INIT] Preloading local transcription model runtime for provider=" + provider_id +
                ", model=" + (model ? *model : std::string()));
  Result<> warmed = co_await transcription::warm_up_local_model();
  if (warmed) {
    log::info(host::kAppShellTarget,
              "✅ [INIT] Local transcription model runtime preloaded successfully");
  } else {
    log::warn(host::kAppShellTarget,
              "⚠️ [INIT] Failed to preload local transcription model: " + warmed.error());
  }
}

// The tray's menu item and icon badge for pending achievements follow the flag only when they
// are rebuilt and redrawn.
void refresh_tray(const StartupTaskContext& context) {
  // Read once, so that the menu and the icon are given the same recording state.
  const bool recording = context.seams.sessions.is_recording_active();
  context.seams.tray.schedule_menu_update(recording, false);
  context.seams.tray.schedule_icon_update(recording,
                                          context.seams.sessions.any_session_processing());
}

// Merges the ids into the pending list without duplicates: pending "a" with incoming "a" and "b"
// becomes "a", "b". An empty list returns before the lock is taken or the tray is refreshed. The
// flag is only raised here, never cleared.
void record_unlocked_achievements(const StartupTaskContext& context,
                                  const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  {
    // The inner block ends the lock before refresh_tray, so the seams are not called while the
    // pending list is held. The flag is set under the lock, in step with the list.
    auto pending = context.state.pending_achievement_ids->lock();
    for (const std::string& id : ids) {
      if (std::find(pending->begin(), pending->end(), id) == pending->end()) pending->push_back(id);
    }
    if (!pending->empty()) context.state.has_pending_achievements->store(true);
  }
  refresh_tray(context);
}

asio::awaitable<void> init_user_stats(StartupTaskContext context,
                                      std::shared_ptr<const core::HostDirs> dirs) {
  std::shared_ptr<telemetry::UserStatsStore> store = context.state.user_stats;
  // Loading comes before the listener is installed, and a failed load returns without installing
  // one.
  Result<> loaded = co_await store->set_user_stats_directory(std::move(dirs), context.state);
  if (!loaded) {
    log::error(host::kAppShellTarget, "❌ Failed to initialize user stats: " + loaded.error());
    co_return;
  }
  log::info(host::kAppShellTarget, "✅ User stats initialized successfully");
  // Achievements left unseen by an earlier run: the tray was drawn before they were known.
  if (context.state.has_pending_achievements->load()) refresh_tray(context);
  // The listener captures the context by value because the store keeps it after this coroutine has
  // ended.
  telemetry::UserStatsStore::UnlockListener listener = [context](std::vector<std::string> ids) {
    record_unlocked_achievements(context, ids);
  };
  co_await store->set_unlock_listener(std::move(listener));
}

// The forwarder and the status monitor are started only after initialize has succeeded, so on a
// failure neither runs.
asio::awaitable<void> init_transcription_system_task(StartupTaskContext context) {
  co_await context.clock->sleep_for(kTranscriptionDelay);
  Result<> initialized = co_await transcription::global_transcription_manager().initialize();
  if (!initialized) {
    log::error(host::kAppShellTarget,
               "❌ Failed to initialize transcription system: " + initialized.error());
    co_return;
  }
  log::info(host::kAppShellTarget, "✅ Transcription system initialized successfully");
  tray::install_transcription_update_forwarder();
  tray::start_transcription_status_monitor();
}

asio::awaitable<void> start_audio_device_listener(StartupTaskContext context) {
  co_await context.clock->sleep_for(kDeviceListenerDelay);
  // The flag is used as it stands after the delay, without a reload. The reload is done in
  // preinit_persistent_audio_stream, after that task's own shorter delay.
  if (core::retain_microphone_permission_flag()) {
    log::info(host::kAppShellTarget, "🎤 启动音频设备监听器...");
    context.seams.audio.start_device_monitor();
  } else {
    log::info(host::kAppShellTarget,
              "ℹ️ 跳过音频设备监听器初始化（保持麦克风权限已关闭）");
  }
}

}  // namespace murmurpad::app
