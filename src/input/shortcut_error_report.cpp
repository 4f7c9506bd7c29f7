// Turning the plug-in's refusal of a shortcut into a report with a reason and alternatives.
#include <array>
#include <charconv>
#include <nlohmann/json.hpp>

#include "input/shortcut_commands.hpp"
#include "unicode/text.hpp"

namespace murmurpad::input {
namespace {

struct Reserved {
  std::string_view shortcut;
  std::string_view reason_code;
  std::string_view reason;
};
// Must be upper case: reserved_combination upper-cases the whole shortcut and compares it as one
// string. "Win+Ctrl+D" matches the first row, but only with the modifiers in this order and
// without spaces.
constexpr std::array<Reserved, 4> kReserved = {{
    {"WIN+CTRL+D", "windows_virtual_desktop",
     "Windows uses this shortcut to manage virtual desktops."},
    {"WIN+TAB", "windows_task_view", "Windows uses this shortcut for Task View."},
    {"WIN+D", "windows_show_desktop", "Windows uses this shortcut for Show Desktop."},
    {"WIN+L", "windows_lock_screen", "Windows uses this shortcut to lock the screen."},
}};

// Upper-case names that extract_main_key skips; a part that is not listed here counts as the main
// key.
constexpr std::array<std::string_view, 9> kReportModifiers = {
    "ALT", "WIN", "CTRL", "SHIFT", "SUPER", "OPTION", "CONTROL", "COMMAND", "COMMANDORCONTROL"};

std::string ascii_upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The first run of digits after the first `pattern`, as an unsigned 32-bit number.
std::optional<std::uint32_t> number_after(std::string_view raw, std::string_view pattern) {
  // From "failed (os error 1409)" with the pattern "os error" this takes 1409. The pattern is
  // matched with its case, and whatever stands between it and the first digit is skipped.
  const std::size_t at = raw.find(pattern);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = raw.substr(at + pattern.size());
  const std::size_t digit = rest.find_first_of("0123456789");
  if (digit == std::string_view::npos) return std::nullopt;
  rest.remove_prefix(digit);
  std::size_t end = 0;
  while (end < rest.size() && rest[end] >= '0' && rest[end] <= '9') ++end;
  std::uint32_t number = 0;
  const auto parsed = std::from_chars(rest.data(), rest.data() + end, number);
  // A run too large for 32 bits, such as 4294967296, gives no number rather than a cut-off one.
  if (parsed.ec != std::errc() || parsed.ptr != rest.data() + end) return std::nullopt;
  return number;
}

const Reserved* reserved_combination(std::string_view shortcut) {
  const std::string upper = ascii_upper(shortcut);
  for (const Reserved& reserved : kReserved) {
    // The pointer leads into the constant table, so it stays valid after the return.
    if (reserved.shortcut == upper) return &reserved;
  }
  return nullptr;
}

}  // namespace

// Answers the first part between plus signs that is no modifier, in its original spelling:
// "Ctrl+Shift+k" gives "k". Empty parts are skipped, so "Ctrl+" and a text of modifiers alone give
// none.
std::optional<std::string> extract_main_key(std::string_view shortcut) {
  std::size_t start = 0;
  // `start` may equal the size after a trailing plus; substr then gives an empty part. After the
  // last part `start` is size + 1, which ends the loop.
  while (start <= shortcut.size()) {
    std::size_t end = shortcut.find('+', start);
    if (end == std::string_view::npos) end = shortcut.size();
    const std::string_view part = unicode::trim(shortcut.substr(start, end - start));
    start = end + 1;
    if (part.empty()) continue;
    const std::string upper = ascii_upper(part);
    bool modifier = false;
    for (std::string_view name : kReportModifiers) modifier = modifier || name == upper;
    if (!modifier) return std::string(part);
  }
  return std::nullopt;
}

// Puts the default shortcut first, then the main key under two modifier pairs: "K" gives
// Ctrl+Shift+K and Alt+Shift+K. Without a main key only the default is offered.
std::vector<ShortcutSuggestion> build_shortcut_suggestions(
    const std::optional<std::string>& main_key) {
  std::vector<ShortcutSuggestion> suggestions{{"default_shortcut", std::nullopt}};
  if (!main_key) return suggestions;
  for (std::string_view prefix : {"Ctrl+Shift+", "Alt+Shift+"}) {
    std::string value = std::string(prefix) + *main_key;
    bool seen = false;
    for (const ShortcutSuggestion& s : suggestions) seen = seen || s.value == value;
    if (!seen) suggestions.push_back({"try_shortcut", std::move(value)});
  }
  return suggestions;
}

// Works in two stages. The first picks a code, from an error number if the raw text has one and
// from its wording otherwise; the second fills in the reason and suggestions for that code.
// Reserved combinations and other Windows errors are complete after the first stage and return
// early.
ShortcutErrorReport classify_registration_error(std::string_view shortcut, std::string_view raw) {
  ShortcutErrorReport report{.code = "generic",
                             .shortcut = std::string(shortcut),
                             .context = std::nullopt,
                             .reason = std::nullopt,
                             .reason_code = std::nullopt,
                             .suggestions = {},
                             .raw = std::string(raw)};
  const auto standard = [&] { return build_shortcut_suggestions(extract_main_key(shortcut)); };
  // "os error" has priority; "code:" is tried only when the first gives no number. Any number
  // found this way rules out the search by wording.
  std::optional<std::uint32_t> number = number_after(raw, "os error");
  if (!number) number = number_after(raw, "code:");
  if (number) {
    report.context = std::to_string(*number);
    // The one number treated as a shortcut that is already taken. A combination from the reserved
    // table then gets its more exact reason; otherwise the second stage names another application.
    if (*number == 1409) {
      if (const Reserved* reserved = reserved_combination(shortcut)) {
        report.code = "windows_reserved";
        report.reason_code = std::string(reserved->reason_code);
        report.reason = std::string(reserved->reason);
        report.suggestions = standard();
        return report;
      }
      report.code = "already_registered";
    } else {
      report.code = "windows_error";
      report.reason_code = "windows_blocked";
      report.reason = "Windows blocked this shortcut (error " + *report.context + ").";
      report.suggestions = standard();
      return report;
    }
  } else {
    // The raw text is lower-cased, so the patterns below must be written in lower case:
    // "UnsupportedKey" is found as "unsupportedkey".
    const std::string lower = ascii_lower(raw);
    if (lower.find("unexpected hotkey string format") != std::string::npos ||
        lower.find("invalid hotkey format") != std::string::npos) {
      report.code = "invalid_format";
    } else if (lower.find("unsupportedkey") != std::string::npos ||
               lower.find("unrecognized hotkey code") != std::string::npos) {
      report.code = "unsupported_key";
    } else if (lower.find("already registered") != std::string::npos) {
      report.code = "already_registered";
    }
  }
  if (report.code == "invalid_format") {
    report.reason_code = "invalid_format";
    report.reason = "Modifiers must come before the main key.";
    report.suggestions = {{"modifier_order", std::nullopt}, {"correct_example", "Ctrl+Space"}};
  } else if (report.code == "unsupported_key") {
    report.reason_code = "unsupported_key";
    report.reason = "This key cannot be used in global shortcuts.";
    report.suggestions = {{"default_shortcut", std::nullopt}};
  } else if (report.code == "already_registered") {
    report.reason_code = "already_registered";
    report.reason = "Another application is already using this shortcut.";
    // Closing the other application comes first, then the usual alternatives. For "Ctrl+K" that
    // makes four suggestions, ending with Alt+Shift+K.
    report.suggestions = {{"close_other_apps", std::nullopt}};
    for (ShortcutSuggestion& s : standard()) report.suggestions.push_back(std::move(s));
  } else {
    // Only "generic" arrives here: it offers alternatives but gives no reason, and the raw text
    // has to explain the refusal.
    report.suggestions = standard();
  }
  return report;
}

// The ordered JSON type writes the keys in the order they are set here. dump() throws on text that
// is not valid UTF-8, so the strings of the report must be UTF-8.
std::string serialize_error_report(const ShortcutErrorReport& report) {
  nlohmann::ordered_json object;
  object["code"] = report.code;
  object["shortcut"] = report.shortcut;
  if (report.context) object["context"] = *report.context;
  if (report.reason) object["reason"] = *report.reason;
  if (report.reason_code) object["reason_code"] = *report.reason_code;
  if (!report.suggestions.empty()) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ShortcutSuggestion& s : report.suggestions) {
      nlohmann::ordered_json item;
      item["kind"] = s.kind;
      if (s.value) item["value"] = *s.value;
      list.push_back(std::move(item));
    }
    object["suggestions"] = std::move(list);
  }
  object["raw"] = report.raw;
  return object.dump();
}

}  // namespace murmurpad::input
