// The front-end commands of the shortcut settings page and of the special triggers: the list
// commands over AppState's shortcut list and shortcuts.json, the single-shortcut registration,
// the capture flag of the settings page, and the trigger_settings.json commands with the Enter
// grab. Commands that change a file hold that file's command lock from the copy they edit until
// the registrations are synchronised, so overlapping commands never lose each other's changes.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.hpp"

namespace murmurpad::input {

// Registers the bodies of the 18 shortcut and trigger commands over `state`. Once per process.
void register_shortcut_commands(core::AppState state);

// Where the usage events of the list commands go ("shortcut_added", ...); until a sender is
// installed they are dropped.
using ShortcutUsageSender =
    std::function<void(std::string name, std::map<std::string, std::string> params)>;
void set_shortcut_usage_sender(ShortcutUsageSender sender);

// A refused registration, as the settings page shows it.
struct ShortcutSuggestion {
  std::string kind;
  std::optional<std::string> value;
};
struct ShortcutErrorReport {
  std::string code;
  std::string shortcut;
  std::optional<std::string> context;
  std::optional<std::string> reason;
  std::optional<std::string> reason_code;
  std::vector<ShortcutSuggestion> suggestions;
  std::string raw;
};

ShortcutErrorReport classify_registration_error(std::string_view shortcut, std::string_view raw);
// Compact JSON, absent values left out.
std::string serialize_error_report(const ShortcutErrorReport& report);
std::optional<std::string> extract_main_key(std::string_view shortcut);
std::vector<ShortcutSuggestion> build_shortcut_suggestions(
    const std::optional<std::string>& main_key);

}  // namespace murmurpad::input
