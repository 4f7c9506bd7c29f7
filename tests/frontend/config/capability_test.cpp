/*
 * Pins down which plug-in operations the pages of each window may call. expected_keys() builds the
 * wanted set of keys, and the tests hold it against application_grant() both ways: a listed key
 * has to be granted to the windows main and bubble, and the grant may hold nothing beyond the
 * list. Other tests ask is_granted() about foreign window labels and about keys that come close to
 * granted ones. The last test builds a small ResolvedGrant of its own, so it does not depend on
 * the application's list.
 */
#include "frontend/capability.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace murmurpad::frontend {
namespace {

// Every operation the pages of both windows may call, written out on its own so that a change of
// the grant shows up here.
std::set<std::string> expected_keys() {
  // Operations are grouped by module to keep the table readable. A module with an empty list, such
  // as macos-permissions, adds nothing in the first loop below; its keys come from the second
  // loop.
  const std::vector<std::pair<std::string, std::vector<std::string>>> modules = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version",
        "shell_version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
        "set_visible"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window", {"available_monitors", "close",           "current_monitor",
                  "cursor_position",    "get_all_windows", "hide",
                  "inner_position",     "inner_size",      "internal_toggle_maximize",
                  "is_always_on_top",   "is_closable",     "is_decorated",
                  "is_enabled",         "is_focused",      "is_fullscreen",
                  "is_maximizable",     "is_maximized",    "is_minimizable",
                  "is_minimized",       "is_resizable",    "is_visible",
                  "maximize",           "minimize",        "monitor_from_point",
                  "outer_position",     "outer_size",      "primary_monitor",
                  "scale_factor",       "set_fullscreen",  "set_position",
                  "start_dragging",     "theme",           "title",
                  "toggle_maximize",    "unmaximize"}},
      {"autostart", {"disable", "enable", "is_enabled"}},
      {"dialog", {"ask", "confirm", "message", "open", "save"}},
      {"fs",
       {"exists", "fstat", "lstat", "open", "read", "read_dir", "read_file", "read_text_file",
        "read_text_file_lines", "read_text_file_lines_next", "seek", "stat", "unwatch", "watch"}},
      {"macos-permissions", {}},
      {"notification",
       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
        "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
        "register_action_types", "register_listener", "remove_active", "request_permission",
        "show"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"process", {"restart"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
  };
  // A set drops repeats, so an operation written twice under one module counts once and the total
  // below would not change.
  std::set<std::string> keys;
  for (const auto& [module, operations] : modules) {
    for (const std::string& operation : operations) {
      // Module "fs" with operation "stat" gives "plugin:fs|stat". Matching is on this whole
      // string, so the prefix and the bar have to be exact.
      keys.insert("plugin:" + module + "|" + operation);
    }
  }
  // Each of the six permissions has a check and a request operation, which makes 12 keys: "camera"
  // gives check_camera_permission and request_camera_permission. Together with the 142 keys of the
  // table this is 154.
  for (const char* permission : {"accessibility", "camera", "full_disk_access", "input_monitoring",
                                 "microphone", "screen_recording"}) {
    keys.insert(std::string("plugin:macos-permissions|check_") + permission + "_permission");
    keys.insert(std::string("plugin:macos-permissions|request_") + permission + "_permission");
  }
  return keys;
}

TEST(ApplicationGrant, BothWindowsHoldExactlyTheGrantedOperations) {
  const std::set<std::string> expected = expected_keys();
  // Guards the table itself: a line lost or added by accident stops the test here, before the
  // grant is compared with a wrong list. A deliberate change of the grant needs the table and both
  // counts changed together.
  ASSERT_EQ(expected.size(), 154u);
  const std::vector<std::string> keys = application_grant().keys();
  // Comparing sets ignores the order of the keys and hides repeated ones, which is why the size of
  // the grant is checked separately on the next line.
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), expected);
  EXPECT_EQ(application_grant().size(), 154u);
  // Holding the right keys is not enough, since each entry carries its own window labels; so every
  // key is asked for under both labels.
  for (const std::string& key : expected) {
    EXPECT_TRUE(is_granted("main", key)) << key;
    EXPECT_TRUE(is_granted("bubble", key)) << key;
  }
}

TEST(ApplicationGrant, OtherWindowsHaveNoOperation) {
  for (const std::string& key : expected_keys()) {
    // Labels match exactly: a different case, a trailing space, a longer name that starts with
    // "bubble", the empty label and "*" are all refused. The star in particular must not act as a
    // wildcard when it comes from the caller.
    for (const char* label : {"settings", "", "Main", "main ", "bubble-2", "*"}) {
      EXPECT_FALSE(is_granted(label, key)) << label << " " << key;
    }
  }
}

TEST(ApplicationGrant, RefusesWhatIsNotGranted) {
  // The first group mixes modules that have no entry in the table with operations left out of
  // modules that do: process has restart but not exit, and fs can read but not write.
  const char* refused[] = {
      "plugin:clipboard-manager|read_text",
      "plugin:clipboard-manager|write_text",
      "plugin:global-shortcut|register",
      "plugin:global-shortcut|unregister_all",
      "plugin:os|platform",
      "plugin:os|arch",
      "plugin:single-instance|activate",
      "plugin:process|exit",
      "plugin:fs|write_file",
      "plugin:fs|write_text_file",
      "plugin:fs|remove",
      "plugin:fs|mkdir",
      "plugin:fs|rename",
      "plugin:fs|truncate",
      "plugin:window|set_title",
      "plugin:window|set_size",
      "plugin:webview|set_webview_size",
      // Near misses of granted keys.
      "plugin:window|close ",
      "plugin:Window|close",
      "plugin:window|Close",
      "window|close",
      "plugin:window",
      "plugin:window|",
      "plugin:|close",
      "",
      // Back-end commands are not plug-in operations.
      "get_platform",
  };
  for (const char* key : refused) {
    EXPECT_FALSE(is_granted("main", key)) << key;
    EXPECT_FALSE(is_granted("bubble", key)) << key;
  }
}

TEST(ResolvedGrant, MatchesEachEntryByItsOwnLabels) {
  // The entries differ only in their windows, so a lookup that found the key but ignored the label
  // would fail here.
  const ResolvedGrant grant({
      {.key = "plugin:a|one", .windows = {"main"}},
      {.key = "plugin:a|two", .windows = {"main", "bubble"}},
      {.key = "plugin:a|none", .windows = {}},
  });
  EXPECT_TRUE(grant.is_granted("main", "plugin:a|one"));
  EXPECT_FALSE(grant.is_granted("bubble", "plugin:a|one"));
  EXPECT_TRUE(grant.is_granted("bubble", "plugin:a|two"));
  // An entry without windows is granted to nobody; an empty list does not mean every window. The
  // key on the next line has no entry at all and gets the same answer.
  EXPECT_FALSE(grant.is_granted("main", "plugin:a|none"));
  EXPECT_FALSE(grant.is_granted("main", "plugin:a|three"));
}

}  // namespace
}  // namespace murmurpad::frontend
