// The terms of the user's vocabulary text as the speech requests use them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace murmurpad::providers {

// The lines of the text (split at line feeds, a carriage return before one belonging to the
// break), each trimmed of white space, blank lines dropped, in order.
std::vector<std::string> vocabulary_terms(std::string_view vocabulary);

}  // namespace murmurpad::providers
