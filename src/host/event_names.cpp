/*
 * Compares bytes with fixed ASCII ranges, so the locale plays no part and a UTF-8 "é" is refused.
 */
#include "host/event_names.hpp"

namespace murmurpad::host {

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '/' || c == ':' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace murmurpad::host
