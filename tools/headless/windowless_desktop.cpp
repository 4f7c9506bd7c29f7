#include "windowless_desktop.hpp"

#include "commands/front_end_events.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "sessions/recording_commands.hpp"
#include "sessions/session_pool.hpp"
#include "sessions/session_services.hpp"
#include "tray/tray_state.hpp"

namespace murmurpad::headless {
namespace {

tray::BubbleWindowOps nothing_to_draw() {
  return tray::BubbleWindowOps{
      .exists = [] { return true; },
      .show = []() -> Result<> { return {}; },
      .keep_above = [] {},
      .hide = []() -> Result<> { return {}; },
      .set_click_through = [](bool) -> Result<> { return {}; },
      .snap_to_active_monitor = []() -> Result<> { return {}; },
      .pointer_geometry = [] { return std::optional<tray::PointerGeometry>(); },
      .log_geometry = nullptr};
}

}  // namespace

std::shared_ptr<tray::DesktopBubble> windowless_bubble() {
  return std::make_shared<tray::DesktopBubble>(tray::BubbleOptions{
      .clock = &runtime::real_clock(),
      .executor = runtime::global().executor(),
      .window = nothing_to_draw(),
      .emit = [](std::string_view name, const nlohmann::ordered_json& payload) -> Result<> {
        commands::emit_event(name, payload);
        return {};
      },
      .audio_recording = [] { return sessions::capture_flag(); },
      .frontmost_app = [] { return std::optional<platform::FrontApp>(); },
      .disable_enter_interception = nullptr,
      .register_escape_shortcut = nullptr});
}

std::shared_ptr<sessions::TrayIcon> windowless_tray() {
  static const std::shared_ptr<tray::TrayInstance> instance =
      tray::TrayInstance::create(tray::TrayInstanceOptions{
          .kind = tray::TrayInstanceKind::Speech,
          .clock = &runtime::real_clock(),
          .executor = runtime::global().executor(),
          .sessions = {.any_recording =
                           [] { return sessions::global_session_pool().has_recording_session(); },
                       .any_processing =
                           [] {
                             return sessions::global_session_pool().any_in_state(
                                 sessions::SessionState::Processing);
                           }},
          .requests = {
              .icon = [](tray::TrayIconRequest) {}, .tooltip = [] {}, .menu = [](bool, bool) {}},
          .exiting = [] { return false; }});
  return std::make_shared<tray::SessionTray>(*instance);
}

}  // namespace murmurpad::headless
