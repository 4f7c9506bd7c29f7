/*
 * Copies environment values into owned strings; the UTF-8 variant filters the raw one, which keeps
 * a set but empty variable as an empty string.
 */
#include "os/env.hpp"

#include <cstdlib>

#include "unicode/utf8.hpp"

namespace murmurpad::os {

std::optional<std::string> env_raw(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> env_utf8(const char* name) {
  auto value = env_raw(name);
  if (value && !unicode::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace murmurpad::os
