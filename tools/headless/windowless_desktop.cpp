/*
 * Stands in for the desktop by filling the option structs of the tray, bubble and startup code
 * with lambdas that draw nothing. State comes from live sources: the real clock, the global
 * runtime's executor, the global session pool and the capture flag. Calls on the bubble's window
 * succeed without effect, while the command desktop fails where a window or status item would have
 * to be made, resized or moved. The two bubbles share one builder and differ only in whether their
 * window is said to exist.
 */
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

// `exists` says whether the window counts as made: the session pool's bubble has one, the
// commands' bubble none.
tray::BubbleWindowOps nothing_to_draw(bool exists) {
  // The flag is captured by value, so these operations stay valid after this function returns.
  return tray::BubbleWindowOps{
      .exists = [exists] { return exists; },
      .show = []() -> Result<> { return {}; },
      .keep_above = [] {},
      .hide = []() -> Result<> { return {}; },
      .set_click_through = [](bool) -> Result<> { return {}; },
      .snap_to_active_monitor = []() -> Result<> { return {}; },
      .pointer_geometry = [] { return std::optional<tray::PointerGeometry>(); },
      .log_geometry = nullptr};
}

std::shared_ptr<tray::DesktopBubble> bubble_over(tray::BubbleWindowOps window) {
  return std::make_shared<tray::DesktopBubble>(tray::BubbleOptions{
      .clock = &runtime::real_clock(),
      .executor = runtime::global().executor(),
      .window = std::move(window),
      .emit = [](std::string_view name, const nlohmann::ordered_json& payload) -> Result<> {
        // Events still leave through the command front end even though nothing is drawn; success
        // is returned whatever the payload.
        commands::emit_event(name, payload);
        return {};
      },
      .audio_recording = [] { return sessions::capture_flag(); },
      .frontmost_app = [] { return std::optional<platform::FrontApp>(); },
      .disable_enter_interception = nullptr,
      .register_escape_shortcut = nullptr});
}

std::shared_ptr<tray::DesktopBubble> bubble_without_window() {
  // Built on the first call and then shared, so repeated commands reach the same bubble and its
  // state.
  static const std::shared_ptr<tray::DesktopBubble> bubble = bubble_over(nothing_to_draw(false));
  return bubble;
}

}  // namespace

std::shared_ptr<tray::DesktopBubble> windowless_bubble() {
  // Unlike the commands' bubble, each call builds a new one; callers that need common state must
  // pass the same pointer around.
  return bubble_over(nothing_to_draw(true));
}

std::shared_ptr<sessions::TrayIcon> windowless_tray() {
  // One instance serves the whole process: every call returns a new wrapper over it, and the
  // static pointer keeps it alive when a wrapper is released.
  static const std::shared_ptr<tray::TrayInstance> instance =
      tray::TrayInstance::create(tray::TrayInstanceOptions{
          .kind = tray::TrayInstanceKind::Speech,
          .clock = &runtime::real_clock(),
          .executor = runtime::global().executor(),
          .sessions = {.any_recording =
                           [] { return sessions::global_session_pool().has_recording_session(); },
                       .any_processing =
                           [] {
                             // The pool is asked each time the callback runs, so no copy of the
                             // session state can go stale here.
                             return sessions::global_session_pool().any_in_state(
                                 sessions::SessionState::Processing);
                           }},
          .requests = {.icon = [](tray::TrayIconRequest) {},
                       .tooltip = [](sessions::TrayState) {},
                       .menu = [](bool, bool) {}},
          .exiting = [] { return false; }});
  return std::make_shared<tray::SessionTray>(*instance);
}

tray::TrayDesktop windowless_tray_desktop() {
  // The bubble is handed over as a function, so building this struct does not create it; the first
  // call through the member does.
  return tray::TrayDesktop{
      .bubble = bubble_without_window,
      .create_bubble_window = []() -> Result<> { return fail("Bubble window not found"); },
      .update_bubble_window_size = [](double, std::optional<double>, log::SpanRef) -> Result<> {
        return fail("Bubble window not found");
      },
      .refresh_bubble_shape = [] {},
      .set_bubble_opacity = [](double, std::chrono::milliseconds) {},
      .reset_bubble_position = []() -> Result<> {
        return fail("Bubble window not found - cannot reset position");
      },
      .create_status_item = [](tray::StatusItem::Options) -> Result<> {
        return fail("No status item without a desktop");
      },
      .find_status_item = [](std::string_view) -> tray::StatusItem* { return nullptr; },
      .make_native_menu = [](const tray::TrayMenu&,
                             std::function<void(std::string)>) { return tray::NativeMenuRef(); },
      .ask_quit_confirmation =
          [](const core::QuitConfirmationTexts&) { return std::optional<std::string>(); }};
}

void add_windowless_seams(app::StartupSeams& seams) {
  // Replaces this one seam and leaves the caller's others as they are; assigning it again
  // afterwards would undo this.
  seams.output.show_permissions_tab = [](platform::PermissionStatus, bool) -> Result<> {
    return fail("无法获取主窗口");
  };
}

}  // namespace murmurpad::headless
