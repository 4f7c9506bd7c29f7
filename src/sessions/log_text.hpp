// Texts that the log lines of the recording sessions show.
#pragma once

#include <string>

namespace murmurpad::sessions {

// "true" or "false".
inline std::string bool_text(bool value) {
  return value ? "true" : "false";
}

}  // namespace murmurpad::sessions
