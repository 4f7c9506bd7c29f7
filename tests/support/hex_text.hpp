// Texts as lower-case hex digits, so that any bytes (line breaks included) travel as one word on a
// line-based pipe between a test and its helper program.
#pragma once

#include <cstddef>
#include <string>

namespace murmurpad::testing {

inline std::string to_hex(const std::string& text) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : text) {
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 15]);
  }
  return hex;
}

inline std::string from_hex(const std::string& hex) {
  std::string text;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    text.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return text;
}

}  // namespace murmurpad::testing
