/*
 * Shows the application's bubble window for the debug command and answers the state it had
 * beforehand. The state is captured first, then the window is shown, kept above and restored, and
 * the captured state is formatted as the report.
 */
#include "system/bubble_debug_window.hpp"

#include <gtk/gtk.h>

#include "host/window_registry.hpp"
#include "system/bubble_debug.hpp"
#include "system/log_targets.hpp"

namespace murmurpad::system {
namespace {

// GTK's reads of a window cannot fail, so the state is always complete here.
BubbleState read_state(const host::AppWindow& window) {
  BubbleState state;
  state.visible = window.is_visible();
  // GTK reports positions and sizes in logical pixels, while the report is in physical ones. At
  // scale 2, a window of 300 by 80 is reported as 600 by 160.
  const int scale = window.scale_factor();
  int x = 0, y = 0;
  gtk_window_get_position(window.gtk_window(), &x, &y);
  state.position = std::pair{x * scale, y * scale};
  int width = 0, height = 0;
  gtk_window_get_size(window.gtk_window(), &width, &height);
  state.size = std::pair{width * scale, height * scale};
  return state;
}

}  // namespace

Result<std::string> show_bubble_for_debug(const log::SpanRef& span) {
  host::AppWindow* bubble = host::find_window("bubble");
  if (bubble == nullptr) {
    log::warn(kTestBubbleTarget, "Bubble window not found during debug test", {}, span);
    return fail("Bubble window not found");
  }
  log::info(kTestBubbleTarget, "Bubble window found for debug test", {}, span);
  // Must come before show(), or the report would describe the effect of this command.
  const BubbleState before = read_state(*bubble);
  log::info(kTestBubbleTarget, "Attempting to show bubble window", {}, span);
  bubble->show();
  gtk_window_set_keep_above(bubble->gtk_window(), TRUE);
  gtk_window_deiconify(bubble->gtk_window());
  log::info(kTestBubbleTarget, "Bubble show commands executed", {}, span);
  return bubble_debug_report(before);
}

}  // namespace murmurpad::system
