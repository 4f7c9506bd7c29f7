// Pieces of the reader's messages.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace murmurpad::json::detail {

struct Node;

// How a message names a value it did not expect: "unit value", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"abc\"", "sequence", "map".
std::string unexpected(const Node& node);

// A text as a message quotes it: whole up to 200 bytes, else its first 200 (never half a
// character) and "…", so that an error about a stored 50 MB string stays a line long.
std::string quoted_part(std::string_view text);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names);
std::string one_of(const std::vector<std::string>& names);

}  // namespace murmurpad::json::detail
