// UTF-8 checks, decoding and encoding. Strings are UTF-8 byte strings throughout the code base.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace murmurpad::unicode {

bool is_valid_utf8(std::string_view bytes);

// Valid UTF-8 is returned unchanged; each maximal invalid subsequence becomes U+FFFD (the same
// substitution rule as the WHATWG decoder).
std::string from_utf8_lossy(std::string_view bytes);

// Number of Unicode scalar values in valid UTF-8 (invalid sequences count one per U+FFFD that
// from_utf8_lossy would produce).
std::size_t scalar_count(std::string_view utf8);

// Decodes the scalar value starting at bytes[pos] and advances pos past it; an invalid sequence
// yields U+FFFD and advances by its maximal invalid length. pos must be < bytes.size().
char32_t decode_next(std::string_view bytes, std::size_t& pos);

void append_utf8(std::string& out, char32_t scalar);
std::string to_utf8(std::u32string_view scalars);
std::u32string to_utf32(std::string_view utf8);

}  // namespace murmurpad::unicode
