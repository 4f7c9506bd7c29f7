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

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names);
std::string one_of(const std::vector<std::string>& names);

}  // namespace murmurpad::json::detail
