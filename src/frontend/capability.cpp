/*
 * Holds the allow-list of shell operations and answers whether a window may call one. The constant
 * arrays name the operations of each module, and kModules ties each array to its module name.
 * build_resolved_grant flattens them into "plugin:<module>|<op>" keys, each with the full list of
 * window labels, and ResolvedGrant stores those in a sorted map. Checks go through
 * application_grant, which builds the map on first use and then only reads it.
 */
#include "frontend/capability.hpp"

#include <array>
#include <utility>

namespace murmurpad::frontend {
namespace {

// Both members are views; they stay valid because the entries of kModules point at string literals
// and namespace-level constant arrays.
struct ModuleGrant {
  std::string_view module;
  std::span<const std::string_view> operations;
};

// The operations behind the permission sets the capability grants: the defaults of the shell's
// core modules, the extra window controls of the title bar, and the plug-ins the pages use.
constexpr auto kApp = std::to_array<std::string_view>({
    "bundle_type", "identifier", "name", "register_listener", "remove_listener", "version",
    "shell_version",  // the shell's own version, as opposed to the application's
});
// Operation names need to be unique only within one module. "new", for example, appears for image,
// menu and tray, and the module part of the key keeps the three apart.
constexpr auto kEvent = std::to_array<std::string_view>({"emit", "emit_to", "listen", "unlisten"});
constexpr auto kImage =
    std::to_array<std::string_view>({"from_bytes", "from_path", "new", "rgba", "size"});
constexpr auto kMenu = std::to_array<std::string_view>({
    "append",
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
    "text",
});
constexpr auto kPath = std::to_array<std::string_view>({
    "basename",
    "dirname",
    "extname",
    "is_absolute",
    "join",
    "normalize",
    "resolve",
    "resolve_directory",
});
// Not the same grant as the window module's "close": the keys are "plugin:resources|close" and
// "plugin:window|close".
constexpr auto kResources = std::to_array<std::string_view>({"close"});
constexpr auto kTray = std::to_array<std::string_view>({
    "get_by_id",
    "new",
    "remove_by_id",
    "set_icon",
    "set_icon_as_template",
    "set_menu",
    "set_show_menu_on_left_click",
    "set_temp_dir_path",
    "set_title",
    "set_tooltip",
    "set_visible",
});
constexpr auto kWebview = std::to_array<std::string_view>({
    "get_all_webviews",
    "internal_toggle_devtools",
    "webview_position",
    "webview_size",
});
// An operation left out here is refused. "hide" is listed but "show" is not, so a page can hide
// its window through this module but not show it again.
constexpr auto kWindow = std::to_array<std::string_view>({
    "available_monitors", "close",           "current_monitor",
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
    "toggle_maximize",    "unmaximize",
});
constexpr auto kAutostart = std::to_array<std::string_view>({"disable", "enable", "is_enabled"});
constexpr auto kDialog =
    std::to_array<std::string_view>({"ask", "confirm", "message", "open", "save"});
// Reading only: the pages never write files through the shell.
constexpr auto kFs = std::to_array<std::string_view>({
    "exists",
    "fstat",
    "lstat",
    "open",
    "read",
    "read_dir",
    "read_file",
    "read_text_file",
    "read_text_file_lines",
    "read_text_file_lines_next",
    "seek",
    "stat",
    "unwatch",
    "watch",
});
// Each permission has a "check" and a "request" operation; dropping one of a pair leaves the other
// granted.
constexpr auto kPermissions = std::to_array<std::string_view>({
    "check_accessibility_permission",
    "request_accessibility_permission",
    "check_camera_permission",
    "request_camera_permission",
    "check_full_disk_access_permission",
    "request_full_disk_access_permission",
    "check_input_monitoring_permission",
    "request_input_monitoring_permission",
    "check_microphone_permission",
    "request_microphone_permission",
    "check_screen_recording_permission",
    "request_screen_recording_permission",
});
constexpr auto kNotification = std::to_array<std::string_view>({
    "batch",
    "cancel",
    "check_permissions",
    "create_channel",
    "delete_channel",
    "get_active",
    "get_pending",
    "is_permission_granted",
    "list_channels",
    "notify",
    "permission_state",
    "register_action_types",
    "register_listener",
    "remove_active",
    "request_permission",
    "show",
});
constexpr auto kOpener = std::to_array<std::string_view>({"open_url", "reveal_item_in_dir"});
// Restart only: a page cannot end the program.
constexpr auto kProcess = std::to_array<std::string_view>({"restart"});
constexpr auto kUpdater =
    std::to_array<std::string_view>({"check", "download", "download_and_install", "install"});

// An operation array has no effect until it is listed here. The module name goes into the key
// unchanged, hyphens included, as in "plugin:macos-permissions|check_camera_permission", so it
// must match the spelling in the keys that callers check.
constexpr auto kModules = std::to_array<ModuleGrant>({
    {"app", kApp},
    {"event", kEvent},
    {"image", kImage},
    {"menu", kMenu},
    {"path", kPath},
    {"resources", kResources},
    {"tray", kTray},
    {"webview", kWebview},
    {"window", kWindow},
    {"autostart", kAutostart},
    {"dialog", kDialog},
    {"fs", kFs},
    {"macos-permissions", kPermissions},
    {"notification", kNotification},
    {"opener", kOpener},
    {"process", kProcess},
    {"updater", kUpdater},
});

// Every operation is granted to each label in this list, so a label added here receives the whole
// grant at once. Differing rights per window would need a change in build_resolved_grant.
constexpr auto kWindowLabels = std::to_array<std::string_view>({"bubble", "main"});

}  // namespace

ResolvedGrant::ResolvedGrant(std::vector<GrantEntry> entries) {
  for (GrantEntry& entry : entries) {
    // When a key occurs twice, the later entry replaces the window list of the earlier one; the
    // lists are not merged.
    entries_.insert_or_assign(std::move(entry.key), std::move(entry.windows));
  }
}

bool ResolvedGrant::is_granted(std::string_view window, std::string_view key) const {
  // The map's std::less<> comparator lets find take the string_view directly, without building a
  // std::string for each check.
  const auto found = entries_.find(key);
  // An unknown key and a known key without this window's label both end in false, so a caller
  // cannot tell the two cases apart.
  if (found == entries_.end()) return false;
  for (const std::string& label : found->second) {
    if (label == window) return true;
  }
  return false;
}

// The keys are copies, sorted because the map iterates in key order; they stay valid after the
// grant is gone.
std::vector<std::string> ResolvedGrant::keys() const {
  std::vector<std::string> keys;
  keys.reserve(entries_.size());
  for (const auto& [key, windows] : entries_) keys.push_back(key);
  return keys;
}

std::span<const std::string_view> granted_window_labels() {
  return kWindowLabels;
}

ResolvedGrant build_resolved_grant() {
  const std::vector<std::string> windows(kWindowLabels.begin(), kWindowLabels.end());
  std::vector<GrantEntry> entries;
  for (const ModuleGrant& module : kModules) {
    for (std::string_view operation : module.operations) {
      // Module "window" and operation "close" give "plugin:window|close". Callers of is_granted
      // must pass the key in exactly this form.
      std::string key = "plugin:";
      key.append(module.module).append("|").append(operation);
      // Each entry gets its own copy of the labels, so windows must not be moved from inside the
      // loop.
      entries.push_back(GrantEntry{.key = std::move(key), .windows = windows});
    }
  }
  return ResolvedGrant(std::move(entries));
}

const ResolvedGrant& application_grant() {
  // A function-local static is initialised once even when several threads arrive together; the
  // others wait for it. The object is const afterwards, so checks need no lock.
  static const ResolvedGrant grant = build_resolved_grant();
  return grant;
}

bool is_granted(std::string_view window, std::string_view key) {
  return application_grant().is_granted(window, key);
}

}  // namespace murmurpad::frontend
