// "shortcuts.json" in the settings directory: the whole shortcut list as one indented JSON
// array, written in the caller's order.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/shortcuts.hpp"
#include "runtime/result.hpp"

namespace murmurpad::core {

// The list as stored: "[]" when empty, two spaces per level, no line break at the end.
std::string serialize_shortcuts(const std::vector<ShortcutConfig>& shortcuts);
// One bad record makes the whole text unreadable.
Result<std::vector<ShortcutConfig>> parse_shortcuts(std::string_view text);

// Replaces "shortcuts.json" in `settings_dir` (resolved by the caller) atomically, readable by the
// owner only. A failure is the write's own error text.
Result<> save_shortcuts_file(const std::filesystem::path& settings_dir,
                             const std::vector<ShortcutConfig>& shortcuts);

// A read-change-write of "shortcuts.json" under one hold of its lock, so that a second process
// saving the list in the meantime loses nothing: `change` edits the stored list (`fallback`, the
// list in use, when the file is missing, blank or unreadable), and the edited list replaces the
// file and is answered. A failing `change` writes nothing and answers its error; a failed write
// answers the write's own error text.
Result<std::vector<ShortcutConfig>> update_shortcuts_file(
    const std::filesystem::path& settings_dir, std::vector<ShortcutConfig> fallback,
    const std::function<Result<>(std::vector<ShortcutConfig>&)>& change);

// The stored list for start-up: empty when the file is missing or blank. A file that cannot be
// read as a list is logged ("Shortcuts JSON is invalid; ignoring and seeding defaults") and moved
// aside to "shortcuts.json.invalid-<UTC time>" before the caller saves anything over it, and
// the list is then empty; so is a file that cannot be read at all, or a folder in its place
// ("Shortcuts file cannot be read; ignoring and seeding defaults").
Result<std::vector<ShortcutConfig>> load_shortcuts_file(const std::filesystem::path& settings_dir);

}  // namespace murmurpad::core
