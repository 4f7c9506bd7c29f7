/*
 * Turns a run event into window work or the shut-down. A reopen shows the settings window without
 * conditions, while a resume passes a chain of early returns and reaches the same call only when
 * none of them applies. A window call that fails is logged and goes no further, since the handler
 * returns nothing.
 */
#include "app/startup/run_events.hpp"

#include "host/log_targets.hpp"
#include "host/window_activation.hpp"
#include "host/window_registry.hpp"
#include "input/trigger_host_actions.hpp"
#include "log/log.hpp"
#include "tray/tray_desktop.hpp"

namespace murmurpad::app {
namespace {

// Whether the bubble is in one of its busy phases.
bool bubble_busy() {
  return tray::tray_desktop().bubble()->phase() != input::BubblePhase::Ready;
}

void on_reopen() {
  if (auto shown = host::show_settings_window(); !shown) {
    log::error(host::kAppShellTarget,
               "❌ Reopen event failed to show settings window: " + shown.error());
  }
}

void on_resumed(const RunEventContext& context) {
  // The exchange reads and clears the flag in one step, so one pending return is handled once,
  // even when showing the window fails.
  if (context.state.permission_return_pending->exchange(false)) {
    if (auto shown = host::show_settings_window(); !shown) {
      log::error(host::kAppShellTarget, "❌ 显示设置窗口失败: " + shown.error());
    }
    host::emit_switch_to_permissions_tab(context.state);
    return;
  }
  if (host::AppWindow* bubble = host::find_window("bubble");
      bubble != nullptr && bubble->is_visible())
    return;
  // Reached only when the bubble window is missing or hidden; a phase other than Ready still holds
  // the settings window back.
  if (bubble_busy()) return;
  host::AppWindow* main = host::find_window("main");
  if (main == nullptr) {
    log::warn(host::kAppShellTarget, "⚠️ 应用激活时未找到主窗口");
    return;
  }
  if (main->is_visible() && main->is_focused()) return;
  if (auto shown = host::show_settings_window(); !shown) {
    log::error(host::kAppShellTarget, "❌ 激活应用时显示设置窗口失败: " + shown.error());
  }
}

}  // namespace

void handle_run_event(const RunEventContext& context, RunEvent event) {
  switch (event) {
    case RunEvent::Reopen:
      on_reopen();
      return;
    case RunEvent::Resumed:
      on_resumed(context);
      return;
    case RunEvent::Exit:
      run_exit_sequence(context.exit_steps);
      return;
  }
}

}  // namespace murmurpad::app
