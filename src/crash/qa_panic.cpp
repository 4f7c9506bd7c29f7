/*
 * Raises a deliberate panic when an environment variable asks for one, so the crash path can be
 * exercised. An unset variable or a "no" word does nothing, and an unrecognised value is logged
 * and ignored.
 */
#include "crash/qa_panic.hpp"

#include <string>

#include "crash/artifacts.hpp"
#include "log/log.hpp"
#include "os/env.hpp"
#include "runtime/panic.hpp"
#include "unicode/text.hpp"

namespace murmurpad::crash {

std::optional<bool> parse_boolish(std::string_view text) {
  // Trimming and lower-casing first lets " YES " match "yes". Whole words are compared, so "10" or
  // an empty value matches neither list and gives nullopt.
  const std::string word = unicode::to_lower(unicode::trim(text));
  for (const std::string_view yes : {"1", "true", "yes", "on", "enabled"}) {
    if (word == yes) return true;
  }
  for (const std::string_view no : {"0", "false", "no", "off", "disabled"}) {
    if (word == no) return false;
  }
  return std::nullopt;
}

void qa_panic_check() {
  const auto value = os::env_utf8(kQaPanicVariable);
  if (!value) return;
  const auto requested = parse_boolish(*value);
  if (!requested) {
    log::warn(kCrashArtifactsTarget,
              "Invalid env override for QA panic; expected a boolish value (true/false/1/0/...)",
              {{"env", kQaPanicVariable}, {"value", *value}});
    return;
  }
  if (*requested) panic(std::string("QA panic requested via ") + kQaPanicVariable);
}

}  // namespace murmurpad::crash
