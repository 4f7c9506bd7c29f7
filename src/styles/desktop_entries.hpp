// The applications of this desktop as its .desktop entries (GIO): the XDG application
// directories in precedence order, a user entry shadowing a system one of the same id, hidden
// (deleted) entries left out.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace murmurpad::styles {

struct DesktopEntry {
  std::string id;    // the desktop id without ".desktop" ("org.gnome.Terminal")
  std::string name;  // Name, else the id
  std::string path;  // the entry file
  bool listed = false;  // shown in application lists (not NoDisplay, not excluded here)
  std::vector<std::string> categories;
  std::string startup_wm_class;
  std::string icon;  // the Icon key: a theme icon name or an absolute file
  // Exec's program and TryExec, as written.
  std::vector<std::string> programs;
};

// Every entry, in the order GIO yields them.
std::vector<DesktopEntry> all_desktop_entries();
// The entry of a desktop id (without ".desktop"); none when no such entry is installed.
std::optional<DesktopEntry> desktop_entry_by_id(const std::string& id);
// The entry file at `path`, read as it stands; none when it is no valid entry.
std::optional<DesktopEntry> desktop_entry_from_file(const std::filesystem::path& path);
// The entry that starts the executable at `path`: Exec or TryExec resolved through PATH to that
// file, else an id or StartupWMClass equal to the executable's name (ASCII case ignored).
std::optional<DesktopEntry> desktop_entry_for_executable(const std::filesystem::path& path);

// $XDG_DATA_HOME/applications, then each $XDG_DATA_DIRS entry's applications directory.
std::vector<std::filesystem::path> application_dirs();

}  // namespace murmurpad::styles
