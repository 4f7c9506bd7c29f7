// Parsing a JSON text that comes from outside (a page's request, a line of the headless driver).
// Copying, comparing or printing a nlohmann value recurses once per level of nesting, so a text
// nested a few thousand levels deep would overflow the stack of whatever touches it next; nothing
// of that depth is ever built.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

namespace murmurpad::json {

// The strict reader's limit (strict_reader.hpp): the array or object that would open the 128th
// level is refused.
inline constexpr std::size_t kMaxNesting = 128;

// The answer to a request that parse_bounded found too deep; the shell and the headless driver
// refuse such a request before anything reads it.
inline constexpr std::string_view kTooDeepRequest =
    "Request refused: arrays and objects nested 128 levels deep or more";

struct BoundedParse {
  // Discarded when the text is not JSON. Arrays and objects at kMaxNesting levels or deeper are
  // left out of it; the containers around them stay.
  nlohmann::json value;
  bool too_deep = false;  // something was left out
};

// Parses without recursion and without building anything at kMaxNesting levels or deeper.
BoundedParse parse_bounded(std::string_view text);

}  // namespace murmurpad::json
