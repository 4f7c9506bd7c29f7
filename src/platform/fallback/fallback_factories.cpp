#include "platform/fallback/fallback_factories.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <utility>

namespace murmurpad::platform {
namespace {

// "Platform not supported" followed by the feature's suffix.
std::unexpected<std::string> unsupported(std::string_view suffix) {
  std::string text(kPlatformNotSupported);
  text += suffix;
  return fail(std::move(text));
}

class FallbackAudio final : public PlatformAudio {
 public:
  Result<> play_cue_sound(CueSound) override { return unsupported(": Audio playback"); }
  Result<> set_system_volume(float) override { return unsupported(": Volume control"); }
  Result<float> get_system_volume() override { return unsupported(": Volume query"); }
  Result<bool> toggle_system_mute() override { return unsupported(": Mute control"); }
  Result<bool> is_system_muted() override { return unsupported(": Mute query"); }
};

class FallbackPermissions final : public PlatformPermissions {
 public:
  PermissionStatus microphone_status() override { return PermissionStatus::Denied; }
  Result<PermissionStatus> request_microphone_permission() override {
    return unsupported(": Microphone permission");
  }
  PermissionStatus accessibility_status() override { return PermissionStatus::Denied; }
  Result<PermissionStatus> request_accessibility_permission() override {
    return unsupported(": Accessibility permission");
  }
  Result<> open_system_settings(SettingsPane) override { return unsupported(": System settings"); }
};

class FallbackSystemActions final : public PlatformSystemActions {
 public:
  Result<> music_play_pause() override { return unsupported(": Media control"); }
  Result<> music_next_track() override { return unsupported(": Media control"); }
  Result<> music_previous_track() override { return unsupported(": Media control"); }
  Result<> show_notification(std::string, std::string) override {
    return unsupported(": Notifications");
  }
};

class FallbackScreens final : public PlatformScreens {
 public:
  ScreenMetrics screen_metrics(const MonitorDescription& monitor) override {
    ScreenMetrics metrics;
    metrics.effective_scale = monitor.scale_factor;
    metrics.reported_scale = monitor.scale_factor;
    return metrics;
  }
  void screens_hook() override {}
};

class FallbackActiveWindow final : public PlatformActiveWindow {
 public:
  std::optional<WindowBounds> frontmost_window_bounds() override { return std::nullopt; }
  std::optional<FrontApp> frontmost_app_and_title() override { return std::nullopt; }
  void active_window_hook() override {}
  std::optional<std::string> active_window_text() override { return std::nullopt; }
};

class FallbackAudioControl final : public AudioControl {
 public:
  std::string control_name() const override { return "Unsupported Platform Audio Control"; }
  AudioControlKind platform_kind() const override { return AudioControlKind::Unsupported; }
  boost::asio::awaitable<Result<RecordingAudioState>> mute_for_recording() override {
    co_return RecordingAudioState{};
  }
  boost::asio::awaitable<Result<>> restore_after_recording(RecordingAudioState) override {
    co_return Result<>();
  }
  boost::asio::awaitable<Result<bool>> is_output_muted() override { co_return false; }
  boost::asio::awaitable<Result<float>> get_output_volume() override { co_return 1.0F; }
  boost::asio::awaitable<Result<>> set_output_volume(float) override { co_return Result<>(); }
  boost::asio::awaitable<Result<>> mute_output() override { co_return Result<>(); }
  boost::asio::awaitable<Result<>> unmute_output() override { co_return Result<>(); }
};

class FallbackTextInput final : public TextInput {
 public:
  Result<FocusSnapshot> focus_snapshot() override {
    FocusSnapshot snapshot;
    snapshot.captured_at = std::chrono::system_clock::now();
    return snapshot;
  }
  Result<SelectionSnapshot> selected_text() override {
    SelectionSnapshot selection;
    selection.captured_at = std::chrono::system_clock::now();
    return selection;
  }
  Result<TextAroundCursor> text_around_cursor(std::size_t, std::size_t) override {
    return unsupported(": Text input monitoring");
  }
  Result<std::string> focused_element_value() override {
    return unsupported(": Text input monitoring");
  }
  // Dropping the sender here closes the caller's channel, so a task waiting on it ends.
  Result<> start_focus_observer(runtime::UnboundedSender<FocusSnapshot>) override {
    return unsupported(": Focus observer");
  }
  void stop_focus_observer() override {}
  Result<> start_text_change_subscription(FocusTargetId,
                                          runtime::UnboundedSender<TextChange>) override {
    return unsupported(": Text change monitoring");
  }
  void stop_text_change_subscription() override {}
};

}  // namespace

PlatformFactories fallback_platform_factories() {
  return {
      .audio = [] { return std::make_unique<FallbackAudio>(); },
      .permissions = [] { return std::make_unique<FallbackPermissions>(); },
      .system_actions = [] { return std::make_unique<FallbackSystemActions>(); },
      .screens = [] { return std::make_unique<FallbackScreens>(); },
      .active_window = [] { return std::make_unique<FallbackActiveWindow>(); },
      .audio_control = [] { return std::make_shared<FallbackAudioControl>(); },
      .text_input = [] { return std::make_unique<FallbackTextInput>(); },
  };
}

}  // namespace murmurpad::platform
