// Start-up's shortcut list: the stored list with the three default shortcuts seeded once per
// settings directory, every record placed, sorted and saved back.
#pragma once

#include <filesystem>
#include <vector>

#include "core/shortcuts.hpp"
#include "runtime/result.hpp"

namespace murmurpad::app {

inline constexpr char kSeedMarkerFile[] = "default_shortcuts_seeded.txt";

struct ShortcutListPlan {
  std::vector<core::ShortcutConfig> shortcuts;
  bool write_marker = false;
};

// Without a seed marker, or with an empty list, the defaults are merged in: a record with a
// default's id takes the default's order (the recording default is marked default again); a
// record that already uses a default's keys keeps them and that default is not added; otherwise
// the default is appended. With a marker and a non-empty list only the orders (and the recording
// default's mark) of records with a default's id are restored. Then the list is sorted by order
// (stable) and records without a position get the ones after the highest placed order.
ShortcutListPlan plan_shortcut_list(std::vector<core::ShortcutConfig> stored, bool marker_exists);

// The stable sort and the placement of unplaced records alone.
void order_shortcuts(std::vector<core::ShortcutConfig>& shortcuts);

// Loads "shortcuts.json" of the settings directory, plans the list, writes the seed marker when
// the plan says so (a failure is a warning), and saves the list (a failure is ignored: the list
// in memory stays right). Fails only when an existing file cannot be read.
Result<std::vector<core::ShortcutConfig>> prepare_startup_shortcuts(
    const std::filesystem::path& settings_dir);

}  // namespace murmurpad::app
