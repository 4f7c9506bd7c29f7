// One regular-expression type for the whole code base, over PCRE2 in UTF + UCP mode (Unicode
// \s \b \w \d, script classes such as \p{sc=Han}), JIT-compiled where available. Matching is
// leftmost-first like Perl. Every match runs under a match limit so that no input can make a
// pattern backtrack without bound; hitting the limit counts as no match and is logged once.
//
// Offsets are byte offsets into the UTF-8 subject; a start offset inside a UTF-8 sequence finds
// nothing, and a subject that is not valid UTF-8 never matches. Iteration (find_all, the
// replacements, split) follows the Rust regex crate: after an empty match the search moves on
// by one scalar value, and an empty match right where the previous match ended is skipped.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"

namespace murmurpad::unicode {

struct RegexOptions {
  bool case_insensitive = false;  // Unicode simple case folding
  bool multi_line = false;        // ^ and $ match at line boundaries
  bool dot_all = false;           // . matches \n
  bool extended = false;          // ignore white space and # comments in the pattern
};

struct RegexMatch {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string_view text;
};

// The groups of one match; group 0 is the whole match. An unset group is nullopt.
class RegexCaptures {
 public:
  std::optional<RegexMatch> group(std::size_t index) const;
  std::optional<RegexMatch> named(std::string_view name) const;
  std::size_t size() const { return groups_.size(); }

 private:
  friend class Regex;
  std::vector<std::optional<RegexMatch>> groups_;
  std::vector<std::pair<std::string, std::size_t>> names_;
};

// Where the one warning about a search that ran out of budget goes. The logging facility sits
// above this module and installs itself here; before it does, the warning is kept back.
using RegexWarningReporter = void (*)(std::string_view target, std::string_view message);
void set_regex_warning_reporter(RegexWarningReporter reporter);

class Regex {
 public:
  // Fails with PCRE2's message and the offset: "<message> at offset <n>".
  static Result<Regex> compile(std::string_view pattern, RegexOptions options = {});
  // For patterns fixed in the source: a pattern that does not compile stops the program with
  // panic("invalid regex <pattern>: <message>").
  static Regex fixed(std::string_view pattern, RegexOptions options = {});

  bool is_match(std::string_view subject) const;
  std::optional<RegexMatch> find(std::string_view subject, std::size_t start = 0) const;
  std::vector<RegexMatch> find_all(std::string_view subject) const;
  // The number of find_all's matches, without keeping them.
  std::size_t count_matches(std::string_view subject) const;
  std::optional<RegexCaptures> captures(std::string_view subject, std::size_t start = 0) const;
  std::vector<RegexCaptures> captures_all(std::string_view subject) const;

  // Replacement templates: $0..$99 and ${name} insert groups (an unset group inserts nothing),
  // "$$" is a literal "$". A name is the longest run of [A-Za-z0-9_] after "$".
  std::string replace_all(std::string_view subject, std::string_view replacement) const;
  std::string replace_first(std::string_view subject, std::string_view replacement) const;
  std::string replace_all(std::string_view subject,
                          const std::function<std::string(const RegexCaptures&)>& fn) const;
  std::vector<std::string_view> split(std::string_view subject) const;

  const std::string& pattern() const;

 private:
  struct Impl;
  explicit Regex(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;  // compiled code is immutable and shared; matching is
                                      // thread-safe
};

// Escapes every regex metacharacter of a literal text.
std::string regex_escape(std::string_view literal);

}  // namespace murmurpad::unicode
