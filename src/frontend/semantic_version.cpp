/*
 * Turns version text into a SemanticVersion and back. parse() leaves the work to parse_parts(),
 * which cuts the text from its end: first the build metadata, then the pre-release, and last the
 * three numbers. The helpers answer only with the reason for a refusal, and parse() puts the
 * refused text in front of it. Nothing is kept between calls.
 */
#include "frontend/semantic_version.hpp"

#include <charconv>

namespace murmurpad::frontend {
namespace {

// Compares with ASCII directly, so the locale plays no part and bytes above 127 are simply not
// digits.
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// True for empty text as well, so both callers rule that out themselves.
bool all_digits(std::string_view text) {
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// A version number: digits only, no leading zero, fits 64 bits.
Result<std::uint64_t> parse_number(std::string_view text, std::string_view part) {
  if (text.empty() || !all_digits(text)) {
    return fail("the " + std::string(part) + " version is not a number");
  }
  // The length test lets a lone "0" through while "01" is refused.
  if (text.size() > 1 && text.front() == '0') {
    return fail("the " + std::string(part) + " version has a leading zero");
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Only digits get this far, so the failure left is overflow: 18446744073709551615 is read,
  // 18446744073709551616 is not.
  if (error != std::errc() || end != text.data() + text.size()) {
    return fail("the " + std::string(part) + " version is too large");
  }
  return value;
}

// Dot-separated identifiers; numeric pre-release identifiers may not have a leading zero.
Result<> check_identifiers(std::string_view text, std::string_view part, bool numeric_rule) {
  while (true) {
    // Without a dot, find() gives npos and substr() takes the whole rest. "a..b", "a." and "" each
    // lead to an empty identifier.
    const std::size_t dot = text.find('.');
    const std::string_view identifier = text.substr(0, dot);
    if (identifier.empty()) return fail("the " + std::string(part) + " has an empty identifier");
    for (char c : identifier) {
      if (!is_identifier_char(c)) {
        return fail("the " + std::string(part) + " has an invalid character");
      }
    }
    // As a pre-release "0" and "01a" pass but "01" fails; build metadata turns the rule off, so
    // "+001" is accepted.
    if (numeric_rule && identifier.size() > 1 && identifier.front() == '0' &&
        all_digits(identifier)) {
      return fail("the " + std::string(part) + " has a number with a leading zero");
    }
    if (dot == std::string_view::npos) return {};
    text.remove_prefix(dot + 1);
  }
}

Result<SemanticVersion> parse_parts(std::string_view text) {
  SemanticVersion version;
  // The plus must be cut off before the hyphen is looked for: in "1.0.0+a-b" the hyphen belongs to
  // the metadata.
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    version.build_metadata = std::string(text.substr(plus + 1));
    if (auto checked = check_identifiers(version.build_metadata, "build metadata", false);
        !checked) {
      return fail(checked.error());
    }
    text = text.substr(0, plus);
  }
  if (const std::size_t hyphen = text.find('-'); hyphen != std::string_view::npos) {
    version.pre_release = std::string(text.substr(hyphen + 1));
    if (auto checked = check_identifiers(version.pre_release, "pre-release", true); !checked) {
      return fail(checked.error());
    }
    text = text.substr(0, hyphen);
  }
  const std::size_t first_dot = text.find('.');
  const std::size_t second_dot =
      first_dot == std::string_view::npos ? first_dot : text.find('.', first_dot + 1);
  if (second_dot == std::string_view::npos) return fail("expected major.minor.patch");
  auto major = parse_number(text.substr(0, first_dot), "major");
  if (!major) return fail(major.error());
  auto minor = parse_number(text.substr(first_dot + 1, second_dot - first_dot - 1), "minor");
  if (!minor) return fail(minor.error());
  auto patch = parse_number(text.substr(second_dot + 1), "patch");
  if (!patch) return fail(patch.error());
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

}  // namespace

Result<SemanticVersion> SemanticVersion::parse(std::string_view text) {
  Result<SemanticVersion> version = parse_parts(text);
  if (!version) return fail("invalid version `" + std::string(text) + "`: " + version.error());
  return version;
}

std::string SemanticVersion::to_string() const {
  std::string text =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) text += "-" + pre_release;
  if (!build_metadata.empty()) text += "+" + build_metadata;
  return text;
}

}  // namespace murmurpad::frontend
