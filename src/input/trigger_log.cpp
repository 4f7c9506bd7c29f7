/*
 * Builds the text forms of optional behaviours, source sets and floats that go into the trigger
 * manager's log lines.
 */
#include "input/trigger_log.hpp"

#include <array>
#include <charconv>

namespace murmurpad::input {

std::string optional_behavior_text(std::optional<TriggerBehavior> behavior) {
  if (!behavior) return "None";
  return "Some(" + std::string(log_name(*behavior)) + ")";
}

std::string bracketed_log_names(const std::set<TriggerSource>& sources) {
  std::string text = "[";
  for (const TriggerSource& source : sources) {
    // Past the opening bracket only once a name is in, so an empty set gives "[]".
    if (text.size() > 1) text += ", ";
    text += log_name(source);
  }
  return text + "]";
}

std::string float_text(float value) {
  // Fixed notation of the largest float needs 39 digits, so 64 characters are enough.
  std::array<char, 64> buffer{};
  auto [end, error] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  if (error != std::errc()) return "NaN";
  return std::string(buffer.data(), end);
}

}  // namespace murmurpad::input
