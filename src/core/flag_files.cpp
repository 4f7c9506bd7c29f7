/*
 * Turns a settings text file into an on/off value.
 */
#include "core/flag_files.hpp"

#include <string>

#include "core/text_setting.hpp"

namespace murmurpad::core {

Result<bool> read_enabled_flag_file(const std::filesystem::path& path, std::string_view name) {
  auto value = read_trimmed_setting(path, std::string(name) + " file");
  if (!value) return fail(value.error());
  if (!*value) return true;
  // The comparison is case-sensitive, so "True" or "yes" reads as off.
  return **value == "1" || **value == "true" || **value == "enabled";
}

}  // namespace murmurpad::core
