/*
 * Keeps the six patterns in a function-local static, so the first call builds them, callers
 * arriving meanwhile wait for that one build, and later calls return the same object.
 */
#include "telemetry/language_patterns.hpp"

namespace murmurpad::telemetry {

const LanguagePatterns& language_patterns() {
  static const LanguagePatterns patterns{
      .zh = unicode::Regex::fixed(R"(\p{Han})"),
      .ja = unicode::Regex::fixed(R"([\p{Hiragana}\p{Katakana}])"),
      .ko = unicode::Regex::fixed(R"(\p{Hangul})"),
      .de = unicode::Regex::fixed("[äöüßÄÖÜ]"),
      .fr = unicode::Regex::fixed("[àâäèéêëìîïòôöùûüçÀÂÄÈÉÊËÌÎÏÒÔÖÙÛÜÇ]"),
      .es = unicode::Regex::fixed("[ñáéíóúüÑÁÉÍÓÚÜ¿¡]"),
  };
  return patterns;
}

}  // namespace murmurpad::telemetry
