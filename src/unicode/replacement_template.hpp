// Expansion of replacement templates for Regex::replace_all and replace_first.
#pragma once

#include <string>
#include <string_view>

#include "unicode/regex.hpp"

namespace murmurpad::unicode {

// Appends the template to out with its group references filled in from caps. The rules are
// those of the Rust regex crate: "$$" is a literal "$"; "$" followed by the longest run of
// [A-Za-z0-9_] names a group, by number when the run is all digits, else by name; "${...}"
// delimits the reference; a reference to a missing or unset group inserts nothing; a "$" that
// starts no reference ("$" at the end, "$-", "${" without "}") is kept as it is.
void expand_replacement(std::string_view replacement, const RegexCaptures& caps, std::string& out);

}  // namespace murmurpad::unicode
