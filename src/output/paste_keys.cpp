/*
 * Sorts the focused window into one of the three paste behaviours. The accessible role is asked
 * first; without a terminal role, the front window's class is compared with a fixed list of names
 * and then with the installed desktop entries. A failed lookup or an unknown class ends in plain
 * Ctrl+V. No result is cached, so the desktop entries are gone through again on each call that
 * gets that far.
 */
#include "output/paste_keys.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "platform/platform_factories.hpp"

namespace murmurpad::output {
namespace {

// Window classes of terminals without a key that pastes the clipboard.
constexpr std::array<std::string_view, 4> kNoClipboardKey = {"xterm", "uxterm", "urxvt", "rxvt"};

// Ignores case for ASCII letters only, whatever the locale: "XTerm" matches "xterm", while other
// bytes must be equal.
bool same_ascii_text(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](char x, char y) { return g_ascii_tolower(x) == g_ascii_tolower(y); });
}

bool in_terminal_category(GDesktopAppInfo* entry) {
  const char* categories = g_desktop_app_info_get_categories(entry);
  if (categories == nullptr) return false;
  // Whole items are compared, with case, so "X-TerminalEmulator" alone does not count.
  gchar** each = g_strsplit(categories, ";", -1);
  const bool terminal = g_strv_contains(each, "TerminalEmulator");
  g_strfreev(each);
  return terminal;
}

// The desktop entry whose id ("xterm.desktop") or StartupWMClass names the class.
bool desktop_entry_is_terminal(std::string_view window_class) {
  bool terminal = false;
  GList* all = g_app_info_get_all();
  // Only an entry that is both named and a terminal ends the search; a matching entry of another
  // category lets it go on.
  for (GList* item = all; item != nullptr && !terminal; item = item->next) {
    if (!G_IS_DESKTOP_APP_INFO(item->data)) continue;
    auto* entry = G_DESKTOP_APP_INFO(item->data);
    std::string_view id =
        g_app_info_get_id(G_APP_INFO(entry)) != nullptr ? g_app_info_get_id(G_APP_INFO(entry)) : "";
    // "org.gnome.Terminal.desktop" is compared as "org.gnome.Terminal".
    if (id.ends_with(".desktop")) id.remove_suffix(std::strlen(".desktop"));
    const char* wm_class = g_desktop_app_info_get_startup_wm_class(entry);
    const bool named = same_ascii_text(id, window_class) ||
                       (wm_class != nullptr && same_ascii_text(wm_class, window_class));
    terminal = named && in_terminal_category(entry);
  }
  g_list_free_full(all, g_object_unref);
  return terminal;
}

}  // namespace

PasteKeys paste_keys_of_window_class(std::string_view window_class) {
  // An empty class would equal the empty text that stands for an entry without an id.
  if (window_class.empty()) return PasteKeys::control_v;
  // Checked before the desktop entries, because a terminal in this list may also have an entry in
  // the terminal category, which would give control_shift_v.
  if (std::ranges::any_of(kNoClipboardKey, [&](std::string_view name) {
        return same_ascii_text(name, window_class);
      })) {
    return PasteKeys::none;
  }
  return desktop_entry_is_terminal(window_class) ? PasteKeys::control_shift_v
                                                 : PasteKeys::control_v;
}

PasteKeys paste_keys_of_focus() {
  auto snapshot = platform::platform_factories().text_input()->focus_snapshot();
  if (snapshot && snapshot->app_name == "terminal") return PasteKeys::control_shift_v;
  auto front = platform::platform_factories().active_window()->frontmost_app_and_title();
  // If the front window cannot be read, the empty class leads to control_v.
  return paste_keys_of_window_class(front ? front->app_name : "");
}

}  // namespace murmurpad::output
