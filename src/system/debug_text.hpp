// Values written the way the developer reports print them: texts quoted and escaped, optional
// values as None or Some(…).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace murmurpad::system {

// "text" with \" \\ \n \r \t \0 escaped and other control characters as \u{1b}.
std::string debug_quoted(std::string_view text);

// None, or Some("text").
std::string debug_optional(const std::optional<std::string>& text);

}  // namespace murmurpad::system
