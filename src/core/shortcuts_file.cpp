/*
 * Stores the shortcut list as one JSON file and loads it again, keeping content it cannot parse at
 * start-up. Loading answers an empty list for each kind of unusable file, after moving what was
 * there aside, so that the caller can seed defaults and save. Updating does the whole read, change
 * and write under one lock and starts from the caller's list when the stored one cannot be used.
 */
#include "core/shortcuts_file.hpp"

#include <system_error>

#include "core/settings_text.hpp"
#include "json/writer.hpp"
#include "log/log.hpp"
#include "os/atomic_file.hpp"
#include "os/file_lock.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::core {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kShortcutsFile = "shortcuts.json";

// Start-up saves the seeded list right after loading, so an unreadable file has to be kept now
// or the user's shortcuts are gone for good.
void keep_unreadable_file(const fs::path& path) {
  // This variant takes the lock itself, which works because the reader has released it by now. A
  // failed move is only logged, so start-up goes on.
  if (auto moved = move_aside_invalid(path); !moved) {
    log::warn(kConfigTarget, "Failed to move the invalid shortcuts file aside",
              {{"path", path.string()}, {"error", moved.error()}});
  }
}

}  // namespace

std::string serialize_shortcuts(const std::vector<ShortcutConfig>& shortcuts) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& shortcut : shortcuts) list.push_back(serialize_shortcut(shortcut));
  return json::to_pretty(list);
}

Result<std::vector<ShortcutConfig>> parse_shortcuts(std::string_view text) {
  return json::decode<std::vector<ShortcutConfig>>(text);
}

Result<> save_shortcuts_file(const fs::path& settings_dir,
                             const std::vector<ShortcutConfig>& shortcuts) {
  const fs::path path = settings_dir / kShortcutsFile;
  const std::string text = serialize_shortcuts(shortcuts);
  return os::with_file_lock(path, [&] { return os::write_file_atomic(path, text, 0600); });
}

Result<std::vector<ShortcutConfig>> update_shortcuts_file(
    const fs::path& settings_dir, std::vector<ShortcutConfig> fallback,
    const std::function<Result<>(std::vector<ShortcutConfig>&)>& change) {
  const fs::path path = settings_dir / kShortcutsFile;
  return os::with_file_lock(path, [&]() -> Result<std::vector<ShortcutConfig>> {
    // The fallback stays in place unless a stored list parses below; a blank file therefore keeps
    // it too.
    std::vector<ShortcutConfig> list = std::move(fallback);
    std::error_code ec;
    if (fs::exists(path, ec)) {
      auto bytes = os::read_file(path);
      if (!bytes && bytes.error().kind == ErrorKind::unfit_file) {
        warn_unfit_file(path, "shortcuts file", bytes.error().text);
        if (Result<fs::path> aside = move_aside_invalid_locked(path); !aside) {
          // Without a copy set aside the update stops, since the write below would replace what is
          // there.
          return fail(std::move(aside.error()));
        }
      } else if (!bytes) {
        return fail(std::move(bytes.error().text));
      } else if (unicode::is_valid_utf8(*bytes) && !unicode::trim(*bytes).empty()) {
        if (auto stored = parse_shortcuts(*bytes)) list = std::move(*stored);
      }
    }
    // The callback runs before the write, so its failure leaves no half-made list on disk. It runs
    // with the lock held and must not save this file itself.
    if (Result<> changed = change(list); !changed) return fail(std::move(changed.error()));
    if (Result<> written = os::write_file_atomic(path, serialize_shortcuts(list), 0600); !written) {
      return fail(std::move(written.error()));
    }
    return list;
  });
}

Result<std::vector<ShortcutConfig>> load_shortcuts_file(const fs::path& settings_dir) {
  const fs::path path = settings_dir / kShortcutsFile;
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::vector<ShortcutConfig>();
  // Three outcomes follow: an error, an empty optional, or the text. They are checked in that
  // order before the text is unwrapped twice.
  auto text = read_text_file_locked(path, "shortcuts file");
  if (!text) {
    // A folder or a file that cannot be read would otherwise stop the start.
    log::warn(kConfigTarget, "Shortcuts file cannot be read; ignoring and seeding defaults",
              {{"path", path.string()}, {"error", text.error()}});
    keep_unreadable_file(path);
    return std::vector<ShortcutConfig>();
  }
  if (!*text) {
    // Not UTF-8: the reader has said so already.
    keep_unreadable_file(path);
    return std::vector<ShortcutConfig>();
  }
  // A blank file holds no shortcuts to lose, so it is neither logged nor moved aside.
  if (unicode::trim(**text).empty()) return std::vector<ShortcutConfig>();
  auto shortcuts = parse_shortcuts(**text);
  if (!shortcuts) {
    log::warn(kConfigTarget, "Shortcuts JSON is invalid; ignoring and seeding defaults",
              {{"path", path.string()}, {"error", shortcuts.error()}});
    // The move has to come before the return, because the caller's next save goes to the same
    // path.
    keep_unreadable_file(path);
    return std::vector<ShortcutConfig>();
  }
  return shortcuts;
}

}  // namespace murmurpad::core
