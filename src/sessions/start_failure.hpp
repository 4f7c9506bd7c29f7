// What a failed audio start tells the user: the capture error is sorted by its words into a
// permission, device, busy or stream problem, each with its log line, the message shown and the
// error type sent with the "recording failed" events.
#pragma once

#include <string>
#include <string_view>

namespace murmurpad::sessions {

struct StartFailure {
  // Empty for an error of no known kind; the caller then logs the error itself.
  std::string_view log;
  std::string message;
  std::string_view error_type;
};

// The message is in `language`, an interface language code ("en", "zh-Hans", ...).
StartFailure classify_start_failure(const std::string& error, std::string_view language);

}  // namespace murmurpad::sessions
