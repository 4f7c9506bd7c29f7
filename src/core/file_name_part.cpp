#include "core/file_name_part.hpp"

#include <fmt/format.h>

#include "core/settings_text.hpp"

namespace murmurpad::core {

Result<> check_file_name_part(std::string_view text, std::string_view label) {
  // Checked first: a text of any length would otherwise be quoted whole in the message.
  if (text.size() > kMaxFileNamePartLength) {
    return fail(fmt::format("Invalid {}: {} characters, at most {} are allowed", label, text.size(),
                            kMaxFileNamePartLength));
  }
  if (is_safe_file_name_part(text)) return {};
  return fail(fmt::format(
      "Invalid {} '{}': only lower-case letters, digits, '_' and '-' are allowed", label, text));
}

}  // namespace murmurpad::core
