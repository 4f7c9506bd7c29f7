/*
 * Brings the settings window back when the application is reopened or resumed, and runs the exit
 * steps. A reopen shows the window unconditionally, while a resume first checks the permission
 * flag, the bubble and the main window.
 */
#include "shell/run_events.hpp"

#include "log/log.hpp"
#include "shell/setup_log_targets.hpp"
#include "shell/window_activation.hpp"
#include "shell/window_registry.hpp"

namespace murmurpad::shell {
namespace {

void on_reopen() {
  if (auto shown = show_settings_window(); !shown) {
    log::error(kAppShellTarget, "❌ Reopen event failed to show settings window: " + shown.error());
  }
}

void on_resumed(const RunEventContext& context) {
  // exchange clears the flag while reading it, so a pending return from the permission settings
  // switches the tab once and the next resume takes the normal path.
  if (context.state.permission_return_pending->exchange(false)) {
    if (auto shown = show_settings_window(); !shown) {
      log::error(kAppShellTarget, "❌ 显示设置窗口失败: " + shown.error());
    }
    emit_switch_to_permissions_tab(context.state);
    return;
  }
  if (AppWindow* bubble = find_window("bubble"); bubble != nullptr && bubble->is_visible()) return;
  // bubble_busy may be unset, so it is tested before it is called.
  if (context.bubble_busy && context.bubble_busy()) return;
  AppWindow* main = find_window("main");
  if (main == nullptr) {
    log::warn(kAppShellTarget, "⚠️ 应用激活时未找到主窗口");
    return;
  }
  if (main->is_visible() && main->is_focused()) return;
  if (auto shown = show_settings_window(); !shown) {
    log::error(kAppShellTarget, "❌ 激活应用时显示设置窗口失败: " + shown.error());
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

}  // namespace murmurpad::shell
