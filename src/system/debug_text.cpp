/*
 * Escapes text byte by byte into a quoted form and builds the optional form on top of it.
 */
#include "system/debug_text.hpp"

#include <fmt/format.h>

namespace murmurpad::system {

std::string debug_quoted(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      case '\0': quoted += "\\0"; break;
      default:
        // The cast matters where char is signed: a UTF-8 byte such as 0xe4 would be negative and
        // count as a control character. Cast, it is 228 and passes through unchanged.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          quoted += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        } else {
          quoted += c;
        }
    }
  }
  return quoted + "\"";
}

std::string debug_optional(const std::optional<std::string>& text) {
  return text ? "Some(" + debug_quoted(*text) + ")" : "None";
}

}  // namespace murmurpad::system
