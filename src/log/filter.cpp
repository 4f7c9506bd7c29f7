// Parsing and matching of filter directives ("warn,murmurpad_speech=debug").
#include <fmt/format.h>

#include <optional>

#include "log/log.hpp"

namespace murmurpad::log {
namespace {

// Compared as a plain threshold, -1 would let records through rather than stop them, so enabled
// and most_verbose_level test for it separately.
constexpr int kOff = -1;
// Applies to targets no directive covers when no bare level is given: with "murmurpad=debug"
// alone, other targets still log errors.
constexpr int kDefaultWithoutBareLevel = static_cast<int>(Level::error);

std::string_view trim_ascii(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlank);
  return text.substr(first, last - first + 1);
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Returns int rather than Level because "off" is not a Level. Only these six names are known; an
// empty text gives nullopt like any other unknown one.
std::optional<int> parse_level(std::string_view name) {
  static constexpr std::pair<std::string_view, int> kNames[] = {
      {"trace", static_cast<int>(Level::trace)}, {"debug", static_cast<int>(Level::debug)},
      {"info", static_cast<int>(Level::info)},   {"warn", static_cast<int>(Level::warn)},
      {"error", static_cast<int>(Level::error)}, {"off", kOff},
  };
  for (const auto& [known, value] : kNames) {
    if (equals_ascii_nocase(name, known)) return value;
  }
  return std::nullopt;
}

// A target matches a directive target when it is equal or continues with "::" after it, so
// "murmurpad" covers "murmurpad::audio" but not "murmurpad_speech".
bool covers(std::string_view directive_target, std::string_view target) {
  if (!target.starts_with(directive_target)) return false;
  const auto rest = target.substr(directive_target.size());
  return rest.empty() || rest.starts_with("::");
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::trace:
      return "TRACE";
    case Level::debug:
      return "DEBUG";
    case Level::info:
      return "INFO";
    case Level::warn:
      return "WARN";
    case Level::error:
      return "ERROR";
  }
  return "INFO";
}

// Holds the same text and directive as parsing "info" would give, so a default filter is usable at
// once.
Filter::Filter() : text_("info"), directives_{{"", static_cast<int>(Level::info)}} {}

// Splits at commas and keeps the directives in their written order, on which enabled relies for
// ties. "warn,murmurpad_speech=debug" becomes {"", warn} and {"murmurpad_speech", debug}; an empty
// target marks a bare level. One bad piece rejects the whole text, and so does an empty text or a
// trailing comma, since both leave an empty directive.
std::expected<Filter, std::string> Filter::parse(std::string_view directives) {
  Filter filter;
  filter.text_ = std::string(directives);
  filter.directives_.clear();
  std::string_view rest = directives;
  while (true) {
    const auto comma = rest.find(',');
    const std::string_view piece = rest.substr(0, comma);
    const std::string_view directive = trim_ascii(piece);
    if (directive.empty()) {
      return std::unexpected(fmt::format("invalid log filter '{}': empty directive", directives));
    }
    const auto equals = directive.find('=');
    if (equals == std::string_view::npos) {
      const auto level = parse_level(directive);
      if (!level) {
        return std::unexpected(
            fmt::format("invalid log filter directive '{}': unknown level", directive));
      }
      filter.directives_.push_back({"", *level});
    } else {
      const auto target = trim_ascii(directive.substr(0, equals));
      const auto level_text = trim_ascii(directive.substr(equals + 1));
      // The split is at the first '=', so "a=b=debug" leaves "b=debug" as the level text and is
      // refused here. "a=" passes this test and fails below as an unknown level.
      if (target.empty() || level_text.find('=') != std::string_view::npos) {
        return std::unexpected(
            fmt::format("invalid log filter directive '{}': expected target=level", directive));
      }
      const auto level = parse_level(level_text);
      if (!level) {
        return std::unexpected(
            fmt::format("invalid log filter directive '{}': unknown level", directive));
      }
      filter.directives_.push_back({std::string(target), *level});
    }
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return filter;
}

// The longest covering target decides, wherever it stands in the list; the bare level counts only
// when no target covers. With "warn,murmurpad=info,murmurpad::net=debug", a debug record of
// murmurpad::net passes, one of murmurpad::audio is held to info, and one of another program part
// to warn.
bool Filter::enabled(Level level, std::string_view target) const {
  // Later directives win over earlier ones of the same length, as when a variable is appended to.
  const Directive* best = nullptr;
  int bare = kDefaultWithoutBareLevel;
  for (const auto& directive : directives_) {
    if (directive.target.empty()) {
      // Overwritten by each bare directive, so the last one holds.
      bare = directive.max_level;
    } else if (covers(directive.target, target) &&
               (best == nullptr || directive.target.size() >= best->target.size())) {
      best = &directive;
    }
  }
  const int max_level = best != nullptr ? best->max_level : bare;
  return max_level != kOff && static_cast<int>(level) >= max_level;
}

// Gives a bound for the gate in the dispatch code, which drops records before enabled is asked, so
// it must never be stricter than enabled. Overridden directives count too: "debug,info" yields
// debug although enabled uses info, which costs only some extra matching. nullopt means that no
// record can pass.
std::optional<Level> Filter::most_verbose_level() const {
  bool has_bare = false;
  int lowest = kOff;
  for (const auto& directive : directives_) {
    has_bare = has_bare || directive.target.empty();
    // Here kOff in lowest also stands for "no level found yet".
    if (directive.max_level != kOff && (lowest == kOff || directive.max_level < lowest)) {
      lowest = directive.max_level;
    }
  }
  // Without a bare level, uncovered targets still log errors. "murmurpad=off" alone therefore
  // yields error, while a plain "off" yields nullopt.
  if (!has_bare && (lowest == kOff || kDefaultWithoutBareLevel < lowest)) {
    lowest = kDefaultWithoutBareLevel;
  }
  if (lowest == kOff) return std::nullopt;
  return static_cast<Level>(lowest);
}

}  // namespace murmurpad::log
