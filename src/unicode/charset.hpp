// Text in a named character encoding, turned into UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace murmurpad::unicode {

// `bytes` decoded from the encoding named `charset` (an IANA name or alias such as
// "ISO-8859-1", "windows-1252", "Shift_JIS"), as UTF-8; sequences the encoding does not map
// become U+FFFD. An empty or unknown name decodes as UTF-8, with the same substitution.
std::string decode_to_utf8(std::string_view bytes, std::string_view charset);

}  // namespace murmurpad::unicode
