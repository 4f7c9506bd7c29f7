/*
 * Gathers what the matcher needs to know about the front window. The window manager supplies
 * names, executable and ids, and the focused element may add a title; only the first source can
 * make the probe fail.
 */
#include "styles/front_window.hpp"

#include "platform/linux/desktop/ewmh_active_window.hpp"
#include "platform/platform_factories.hpp"
#include "platform/text_input.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::styles {
namespace {

// The focused element's title when it is an editable, non-secret field with a title.
std::optional<std::string> focused_title() {
  const auto& factories = platform::platform_factories();
  if (!factories.text_input) return std::nullopt;
  auto input = factories.text_input();
  if (!input) return std::nullopt;
  auto snapshot = input->focus_snapshot();
  // The snapshot is tested before its fields are read. A secure field gives no title, so nothing
  // from it reaches the matcher.
  if (!snapshot || !snapshot->is_focused || !snapshot->is_editable || snapshot->is_secure_input ||
      !snapshot->window_title || unicode::trim(*snapshot->window_title).empty()) {
    return std::nullopt;
  }
  return snapshot->window_title;
}

}  // namespace

Result<FrontWindow> probe_front_window() {
  auto details = platform::desktop::front_window_details();
  // A failed query and a query that found no window give the same error.
  if (!details || !*details) return fail("Failed to get active window");
  FrontWindow window;
  // Window properties may hold invalid UTF-8, so each text is converted to valid UTF-8 before
  // matching.
  window.app_name = unicode::from_utf8_lossy((*details)->app_name);
  window.title = unicode::from_utf8_lossy((*details)->title);
  window.process_path = unicode::from_utf8_lossy((*details)->executable);
  window.window_id = std::to_string((*details)->window_id);
  window.process_id = (*details)->pid;
  window.focused_title = focused_title();
  return window;
}

}  // namespace murmurpad::styles
