/*
 * Turns the stored shortcut list into the one start-up uses. prepare_startup_shortcuts reads the
 * file, checks for the seed marker, and runs plan_shortcut_list inside the file update, so that
 * the merge works on the list being saved. The plan merges defaults by id and then by keys, and
 * hands the result to order_shortcuts, which gives unplaced records a number.
 */
#include "app/startup/setup_shortcuts.hpp"

#include <algorithm>
#include <optional>
#include <system_error>

#include "core/settings_text.hpp"
#include "core/shortcuts_file.hpp"
#include "host/log_targets.hpp"
#include "log/log.hpp"

namespace murmurpad::app {
namespace {

namespace fs = std::filesystem;
using core::ShortcutConfig;

constexpr std::string_view kRecordingDefaultId = "default-recording-shortcut";

// The pointer points into the vector, so a push_back on the same list can invalidate it.
ShortcutConfig* find_by_id(std::vector<ShortcutConfig>& list, std::string_view id) {
  auto found = std::find_if(list.begin(), list.end(), [&](const auto& s) { return s.id == id; });
  return found == list.end() ? nullptr : &*found;
}

bool uses_keys(const std::vector<ShortcutConfig>& list, std::string_view keys) {
  return std::any_of(list.begin(), list.end(), [&](const auto& s) { return s.keys == keys; });
}

// Puts a record back in the default's place; the recording default is marked as the default.
void restore_default_place(ShortcutConfig& record, const ShortcutConfig& fallback) {
  record.order = fallback.order;
  if (fallback.id == kRecordingDefaultId) record.is_default = true;
}

// The id is tested before the keys, so a user's record with a default's id keeps its own changed
// keys, and only its place is restored.
void seed_defaults(std::vector<ShortcutConfig>& list) {
  for (const ShortcutConfig& fallback : core::default_shortcuts()) {
    if (ShortcutConfig* existing = find_by_id(list, fallback.id)) {
      restore_default_place(*existing, fallback);
    } else if (!uses_keys(list, fallback.keys)) {
      list.push_back(fallback);
    }
  }
}

}  // namespace

// Orders 5, 2, unplaced, unplaced give 2, 5, 6, 7: the highest placed order is 5 and the count
// goes on from there.
void order_shortcuts(std::vector<ShortcutConfig>& shortcuts) {
  std::stable_sort(shortcuts.begin(), shortcuts.end(),
                   [](const auto& a, const auto& b) { return a.order < b.order; });
  std::uint32_t highest = 0;
  for (const ShortcutConfig& s : shortcuts) {
    if (s.order != core::kUnplacedShortcutOrder) highest = std::max(highest, s.order);
  }
  std::uint32_t next = highest;
  for (ShortcutConfig& s : shortcuts) {
    if (s.order != core::kUnplacedShortcutOrder) continue;
    // The count stops at the marker value instead of running past it.
    if (next < core::kUnplacedShortcutOrder) ++next;
    s.order = next;
  }
}

ShortcutListPlan plan_shortcut_list(std::vector<ShortcutConfig> stored, bool marker_exists) {
  ShortcutListPlan plan{.shortcuts = std::move(stored), .write_marker = !marker_exists};
  // An emptied list is seeded again even when the marker exists.
  if (!marker_exists || plan.shortcuts.empty()) {
    seed_defaults(plan.shortcuts);
  } else {
    for (const ShortcutConfig& fallback : core::default_shortcuts()) {
      if (ShortcutConfig* existing = find_by_id(plan.shortcuts, fallback.id)) {
        restore_default_place(*existing, fallback);
      }
    }
  }
  order_shortcuts(plan.shortcuts);
  return plan;
}

Result<std::vector<ShortcutConfig>> prepare_startup_shortcuts(const fs::path& settings_dir) {
  auto stored = core::load_shortcuts_file(settings_dir);
  if (!stored) return fail(stored.error());
  const fs::path marker = settings_dir / kSeedMarkerFile;
  std::error_code ignored;
  // A failed check counts as no marker, so the defaults are merged in again rather than start-up
  // failing.
  const bool marker_exists = fs::exists(marker, ignored);
  if (!marker_exists) {
    if (auto written = core::write_settings_file(marker, "seeded", "default shortcuts seed marker");
        !written) {
      log::warn(host::kConfigTarget,
                "Failed to write default shortcuts seed marker: " + written.error());
    }
  }
  // The plan is made again from the list as stored under the file's lock, so that a shortcut
  // another process saved since the read above is kept.
  std::optional<std::vector<ShortcutConfig>> planned;
  // The copy in planned outlives the callback, so a save that fails after planning still leaves a
  // list to return.
  Result<std::vector<ShortcutConfig>> saved = core::update_shortcuts_file(
      settings_dir, *stored, [&](std::vector<ShortcutConfig>& list) -> Result<> {
        list = plan_shortcut_list(std::move(list), marker_exists).shortcuts;
        planned = list;
        return {};
      });
  if (saved) return std::move(*saved);
  // Not saved: the list planned is still the one to use.
  if (!planned) planned = plan_shortcut_list(std::move(*stored), marker_exists).shortcuts;
  return std::move(*planned);
}

}  // namespace murmurpad::app
