/*
 * Keeps the list of open windows and finds them by label. The list holds plain pointers and has no
 * lock: each public function checks that it is on the main thread before touching it. Windows own
 * themselves; create_window adds one, and the forget callback it hands over removes it again.
 */
#include "host/window_registry.hpp"

#include <algorithm>
#include <utility>

#include "runtime/main_thread.hpp"

namespace murmurpad::host {
namespace {

// Touched on the main thread only.
std::vector<AppWindow*>& windows() {
  static std::vector<AppWindow*> list;
  return list;
}

// Handed to each AppWindow as its callback. Without the removal the list would keep a pointer to a
// deleted window.
void forget(AppWindow* window) {
  std::erase(windows(), window);
}

std::string not_found(std::string_view label) {
  return "Window " + std::string(label) + " not found";
}

// Checks the thread before the lookup, because find_window returns null off the main thread and
// the error would wrongly say "not found". The window is not touched after the action, which may
// have closed it.
template <class Action>
Result<void> with_window(std::string_view label, Action action) {
  if (!runtime::on_main_thread()) return fail("Window requests must run on the main thread");
  AppWindow* window = find_window(label);
  if (window == nullptr) return fail(not_found(label));
  action(*window);
  return {};
}

}  // namespace

Result<AppWindow*> create_window(const WindowOptions& options) {
  if (!runtime::on_main_thread()) return fail("Windows must be created on the main thread");
  if (options.label.empty()) return fail("A window needs a label");
  if (find_window(options.label) != nullptr) {
    return fail("A window labelled " + options.label + " already exists");
  }
  // The first window still open lends its web view as the related one; the very first window has
  // none.
  WebKitWebView* related = windows().empty() ? nullptr : windows().front()->view();
  auto* window = new AppWindow(options, related, forget);  // deletes itself when destroyed
  windows().push_back(window);
  return window;
}

AppWindow* find_window(std::string_view label) {
  if (!runtime::on_main_thread()) return nullptr;
  auto it = std::find_if(windows().begin(), windows().end(),
                         [label](const AppWindow* window) { return window->label() == label; });
  return it == windows().end() ? nullptr : *it;
}

std::vector<std::string> window_labels() {
  std::vector<std::string> labels;
  if (!runtime::on_main_thread()) return labels;
  for (const AppWindow* window : windows()) labels.push_back(window->label());
  return labels;
}

Result<void> show_window(std::string_view label) {
  return with_window(label, [](AppWindow& window) { window.show(); });
}

Result<void> hide_window(std::string_view label) {
  return with_window(label, [](AppWindow& window) { window.hide(); });
}

Result<void> focus_window(std::string_view label) {
  return with_window(label, [](AppWindow& window) { window.focus(); });
}

Result<void> close_window(std::string_view label) {
  return with_window(label, [](AppWindow& window) { window.close(); });
}

void load_waiting_pages() {
  if (!runtime::on_main_thread()) return;
  // Loading must not create or close a window at once, since that would change the list during
  // this loop.
  for (AppWindow* window : windows()) window->load_waiting_page("the main page settled");
}

}  // namespace murmurpad::host
