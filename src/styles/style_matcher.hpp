// Picks the style for the application the user dictates into: the user's associations first,
// then the styles' own rules, the types' default rules, the application's category, and the
// fall-backs of the "other" type.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/front_window.hpp"
#include "styles/scene_type.hpp"
#include "styles/style.hpp"
#include "styles/style_types.hpp"

namespace murmurpad::styles {

// The front window as the matcher sees it.
using FrontWindow = pipeline::FrontWindow;
using pipeline::FrontWindowRead;

// A wildcard pattern against the whole text, ignoring case: "*" any run of characters (not
// across a line break), "?" one character, everything else literal. Compiled patterns are
// cached (bounded).
bool pattern_matches(std::string_view pattern, std::string_view text);

// The first of the field's texts (app_name, title, focused_title as the field selects) that the
// pattern matches.
std::optional<std::string> rule_matches_window(MatchField field, std::string_view pattern,
                                               const FrontWindow& window);

// The type the desktop entry of the executable puts it in by its Categories: InstantMessaging or
// Chat make it personal, Office or ProjectManagement work; none otherwise, or without an entry.
// Each executable's answer is kept for the life of the process.
std::optional<SceneType> app_store_category(std::string_view process_path);

// The id of the chosen style, or none when the list is empty and "other" has no default.
std::optional<std::string> match_style_for_app(const std::vector<Style>& styles,
                                               const std::vector<StyleType>& types,
                                               const FrontWindow& window,
                                               const TypeApps& type_apps);

}  // namespace murmurpad::styles
