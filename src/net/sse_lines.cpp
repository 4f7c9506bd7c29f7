/*
 * Extracts the payload of one event-stream line, repairing invalid UTF-8 before trimming.
 */
#include "net/sse_lines.hpp"

#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::net {

std::optional<std::string> sse_data_payload(std::string_view line) {
  constexpr std::string_view kData = "data:";
  // Declared out here because line may point into it until the return; valid input is not copied.
  std::string decoded;
  if (!unicode::is_valid_utf8(line)) {
    decoded = unicode::from_utf8_lossy(line);
    line = decoded;
  }
  const std::string_view trimmed = unicode::trim(line);
  if (!trimmed.starts_with(kData)) return std::nullopt;
  return std::string(unicode::trim_start(trimmed.substr(kData.size())));
}

}  // namespace murmurpad::net
