#include "core/text_replacements.hpp"

#include <filesystem>
#include <system_error>

#include "core/entry_text.hpp"
#include "core/filler_words.hpp"
#include "core/settings_text.hpp"
#include "core/text_setting.hpp"
#include "unicode/text.hpp"

namespace murmurpad::core {
namespace {

constexpr std::string_view kReplacementsFile = "text_replacements.txt";

// The rules kept among the custom filler words, moved into the replacement file, which does not
// exist yet. The filler words are rewritten only once the rules are stored.
Result<std::vector<std::string>> move_rules_from_filler_words() {
  auto read = read_filler_file_entries();
  if (!read) return fail(read.error());
  FillerEntries& entries = *read;
  if (entries.rules.empty()) return std::vector<std::string>();
  if (auto written = write_text_replacements(entries.rules); !written) {
    return fail(written.error());
  }
  if (auto written = write_custom_filler_words(entries.words); !written) {
    return fail(written.error());
  }
  return std::move(entries.rules);
}

}  // namespace

std::string clean_rule_side(std::string_view side) {
  // Stripping the quotes can uncover blanks, and trimming those more quotes: the side is clean
  // when a pass no longer changes it, so a stored rule reads back as itself.
  std::string clean(side);
  for (;;) {
    std::string next(unicode::trim(strip_quotes(unicode::trim(clean))));
    if (next == clean) return clean;
    clean = std::move(next);
  }
}

std::vector<std::string> normalize_replacement_rules(const std::vector<std::string>& texts) {
  UniqueEntries rules;
  for (const auto& text : texts) {
    const auto sides = split_at_arrow(unicode::trim(text));
    if (!sides) continue;
    const std::string from = clean_rule_side(sides->first);
    const std::string to = clean_rule_side(sides->second);
    if (from.empty() || to.empty()) continue;
    rules.add(from + " -> " + to);
  }
  return std::move(rules).take();
}

Result<std::vector<std::string>> read_text_replacements() {
  auto path = settings_file_path(kReplacementsFile);
  if (!path) return fail(path.error());
  std::error_code ec;
  if (!std::filesystem::exists(*path, ec)) return move_rules_from_filler_words();
  auto lines = read_setting_lines(*path, "text replacements file");
  if (!lines) return fail(lines.error());
  return normalize_replacement_rules(*lines);
}

Result<> write_text_replacements(const std::vector<std::string>& rules) {
  auto path = settings_file_path(kReplacementsFile);
  if (!path) return fail(path.error());
  return write_settings_file(*path, join_lines(normalize_replacement_rules(rules)),
                             "text replacements");
}

Result<> migrate_replacement_rules(const std::vector<std::string>& rules) {
  // The first read moves rules out of the filler words when the file does not exist yet.
  if (auto existing = read_text_replacements(); !existing) return fail(existing.error());
  auto path = settings_file_path(kReplacementsFile);
  if (!path) return fail(path.error());
  // Appended under one hold of the lock: a concurrent save cannot slip in between and be lost.
  return update_settings_file(
      *path, "text replacements", [&](std::optional<std::string> current) -> Result<std::string> {
        std::vector<std::string> merged = current ? split_lines(*current) : std::vector<std::string>{};
        merged.insert(merged.end(), rules.begin(), rules.end());
        return join_lines(normalize_replacement_rules(merged));
      });
}

}  // namespace murmurpad::core
