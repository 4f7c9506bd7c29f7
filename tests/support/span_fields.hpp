// Reading the spans a log record carries, for tests that tell one dictation's lines apart.
#pragma once

#include <string>
#include <string_view>

#include "log/log.hpp"

namespace murmurpad::testing {

// The field of a span, or "" when it has none (or there is no span).
inline std::string span_field(const log::SpanRef& span, std::string_view key) {
  if (!span) return "";
  for (const log::Field& field : span->fields) {
    if (field.key == key) return field.value;
  }
  return "";
}

}  // namespace murmurpad::testing
