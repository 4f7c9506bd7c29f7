// Identifiers that become part of a settings file name ("<provider>_<setting>.txt",
// "ai_polishing/<provider>.json").
#pragma once

#include <cstddef>
#include <string_view>

#include "runtime/result.hpp"

namespace murmurpad::core {

// The longest identifier taken. The names built from it ("<id>.json.lock", ".<id>.json.tmp-<hex>")
// then stay far below the 255 bytes a file name may have, so no file operation fails on the
// length.
inline constexpr std::size_t kMaxFileNamePartLength = 64;

// Nothing when the text is non-empty, at most kMaxFileNamePartLength bytes and only [a-z0-9_-]
// (is_safe_file_name_part: no separators, dots or other ways out of the settings directory); else
// the error naming the identifier by `label`: "Invalid <label>: <n> characters, at most 64 are
// allowed" or "Invalid <label> '<text>': only lower-case letters, digits, '_' and '-' are allowed".
Result<> check_file_name_part(std::string_view text, std::string_view label);

}  // namespace murmurpad::core
