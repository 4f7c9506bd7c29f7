// UUID texts as the front end sends them: 32 hexadecimal digits, with or without the hyphens of
// the 8-4-4-4-12 groups, in either case, optionally in braces or as a "urn:uuid:" URN.
#pragma once

#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace murmurpad::commands {

// The lower-case hyphenated form of `text`, or what is wrong with it.
Result<std::string> parse_uuid(std::string_view text);

}  // namespace murmurpad::commands
