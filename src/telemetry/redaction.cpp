/*
 * Runs a text through an ordered table of patterns, each pass working on the result of the one
 * before, and then cuts it to a fixed length. Because the cut comes last, a match that straddles
 * the limit is still replaced whole.
 */
#include "telemetry/redaction.hpp"

#include <array>

#include "unicode/regex.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::telemetry {

namespace {

constexpr std::size_t kMaxCharacters = 200;

struct Rule {
  unicode::Regex pattern;
  std::string_view placeholder;
};

// The order matters: were the token rule to run before the e-mail rule, an address with a
// 40-letter local part would become "[REDACTED]@..." and no longer match.
const std::array<Rule, 5>& rules() {
  static const std::array<Rule, 5> kRules = {{
      {unicode::Regex::fixed(R"re((/(?:Users|home|var|tmp|etc|opt)[^\s:"']+))re"), "[PATH]"},
      {unicode::Regex::fixed(R"re(([A-Za-z]:\\[^\s:"']+|\\\\[^\s:"']+))re"), "[PATH]"},
      {unicode::Regex::fixed(R"re(\b\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}\b)re"), "[IP]"},
      {unicode::Regex::fixed(R"re(\b[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}\b)re"),
       "[EMAIL]"},
      {unicode::Regex::fixed(R"re(\b[A-Za-z0-9_-]{32,}\b)re"), "[REDACTED]"},
  }};
  return kRules;
}

}  // namespace

std::string redact_sensitive_text(std::string_view text) {
  std::string redacted(text);
  for (const Rule& rule : rules()) {
    const std::string placeholder(rule.placeholder);
    redacted = rule.pattern.replace_all(
        redacted, [&placeholder](const unicode::RegexCaptures&) { return placeholder; });
  }
  if (unicode::scalar_count(redacted) <= kMaxCharacters) return redacted;
  std::size_t end = 0;
  // Steps over whole characters to find the byte offset of the cut, so no multi-byte character is
  // split.
  for (std::size_t count = 0; count < kMaxCharacters; ++count) unicode::decode_next(redacted, end);
  redacted.resize(end);
  redacted += "...";
  return redacted;
}

}  // namespace murmurpad::telemetry
