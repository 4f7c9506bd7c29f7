/*
 * Normalises a UUID text in two stages. parse_uuid() strips an optional wrapper, checks the length
 * and hyphen positions and gathers the bare digits; hyphenated() then checks each digit and writes
 * the lower-case grouped form. Both accepted lengths end in hyphenated(), which relies on getting
 * exactly 32 characters.
 */
#include "commands/uuid_text.hpp"

#include <array>
#include <cctype>

namespace murmurpad::commands {
namespace {

constexpr std::array<std::size_t, 5> kGroups{8, 4, 4, 4, 12};

bool is_hex(char c) {
  // The cast matters: a plain char may be negative for non-ASCII bytes, which isxdigit must not be
  // given.
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

std::string lower(std::string_view digits) {
  std::string out(digits);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

Result<std::string> hyphenated(std::string_view digits) {
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (!is_hex(digits[i])) {
      return fail("invalid character: expected a hexadecimal digit, found `" +
                  std::string(1, digits[i]) + "` at " + std::to_string(i + 1));
    }
  }
  std::string out;
  std::size_t at = 0;
  for (const std::size_t length : kGroups) {
    if (!out.empty()) out += '-';
    out += lower(digits.substr(at, length));
    at += length;
  }
  return out;
}

}  // namespace

Result<std::string> parse_uuid(std::string_view text) {
  std::string_view body = text;
  // Only one wrapper is removed, so "urn:uuid:" followed by a braced UUID leaves 38 characters and
  // fails the length check.
  if (body.size() >= 9 && lower(body.substr(0, 9)) == "urn:uuid:") {
    body.remove_prefix(9);
  } else if (body.size() >= 2 && body.front() == '{' && body.back() == '}') {
    body = body.substr(1, body.size() - 2);
  }
  if (body.size() == 32) return hyphenated(body);
  if (body.size() != 36) {
    return fail(
        "invalid length: expected 32 hexadecimal digits or 36 characters with hyphens, "
        "found " +
        std::to_string(text.size()) + " characters");
  }
  std::string digits;
  std::size_t at = 0;
  for (std::size_t group = 0; group < kGroups.size(); ++group) {
    if (group > 0) {
      if (body[at] != '-') {
        return fail("invalid group: hyphens separate groups of 8, 4, 4, 4 and 12 digits, found `" +
                    std::string(1, body[at]) + "` at " + std::to_string(at + 1));
      }
      ++at;
    }
    // A hyphen misplaced inside a group is copied too and then rejected by hyphenated(). The 32
    // digits and 4 hyphens add up to 36, so `at` stays within the text.
    digits += body.substr(at, kGroups[group]);
    at += kGroups[group];
  }
  return hyphenated(digits);
}

}  // namespace murmurpad::commands
