/*
 * Turns small settings files into trimmed values or lists of lines. Each reader hands its path and
 * `what` to read_text_file_locked and passes errors on unchanged. An absent text is no error:
 * read_trimmed_setting keeps it apart from blank text as nullopt, read_setting_or folds both into
 * the fallback, and read_setting_lines gives an empty list.
 */
#include "core/text_setting.hpp"

#include "core/config_dir.hpp"
#include "core/settings_text.hpp"
#include "unicode/text.hpp"

namespace murmurpad::core {

Result<std::filesystem::path> settings_file_path(std::string_view name) {
  auto dir = resolve_app_config_dir();
  if (!dir) return fail(dir.error());
  return *dir / name;
}

Result<std::optional<std::string>> read_trimmed_setting(const std::filesystem::path& path,
                                                        std::string_view what) {
  auto text = read_text_file_locked(path, what);
  if (!text) return fail(text.error());
  if (!*text) return std::optional<std::string>();
  return std::optional<std::string>(unicode::trim(**text));
}

Result<std::string> read_setting_or(const std::filesystem::path& path, std::string_view what,
                                    std::string_view fallback) {
  auto text = read_trimmed_setting(path, what);
  if (!text) return fail(text.error());
  if (!*text || (*text)->empty()) return std::string(fallback);
  return std::move(**text);
}

Result<std::vector<std::string>> read_setting_lines(const std::filesystem::path& path,
                                                    std::string_view what) {
  auto text = read_text_file_locked(path, what);
  if (!text) return fail(text.error());
  if (!*text) return std::vector<std::string>();
  return split_lines(**text);
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Only a "\r" directly before a found "\n" is dropped: "a\r\nb\r" gives "a" and "b\r".
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string joined;
  for (const auto& line : lines) {
    // Compares addresses, not contents, so a later line equal to the first still gets its
    // separator: {"a", "a"} gives "a\na".
    if (&line != &lines.front()) joined += '\n';
    joined += line;
  }
  return joined;
}

}  // namespace murmurpad::core
