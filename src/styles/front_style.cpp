/*
 * Chooses a style for the window being dictated into. An explicit choice is settled first;
 * otherwise the styles, types and application associations are read from the styles directory and
 * handed to the matcher, with the first "other" style as fallback. Unreadable data yields no style
 * instead of an error. A separate path classifies a window by the built-in rules alone, without
 * the user's files.
 */
#include "styles/front_style.hpp"

#include <fmt/format.h>

#include "log/log.hpp"
#include "styles/style_types.hpp"
#include "styles/styles_log.hpp"
#include "styles/styles_storage.hpp"

namespace murmurpad::styles {
namespace {

std::optional<std::string> first_other_style(const std::vector<Style>& styles) {
  for (const Style& style : styles) {
    if (style.type_id == SceneType::Other) return style.id;
  }
  return std::nullopt;
}

// The automatic match among the styles read from `styles_dir`, with its types and associations.
std::optional<std::string> match_among(const std::vector<Style>& styles,
                                       const std::filesystem::path& styles_dir,
                                       const FrontWindowRead& window,
                                       std::string_view probe_failure) {
  if (styles.empty()) return std::nullopt;
  if (!window) {
    // The error is appended directly to `probe_failure`, so the caller's text has to end with its
    // own separator, such as ": ".
    log::warn(kMatcherLogTarget, std::string(probe_failure) + window.error());
    return first_other_style(styles);
  }
  StylesResult<std::vector<StyleType>> types = load_types_config(styles_dir, styles);
  // Unreadable types or associations end in no style at all; the "other" fallback is for an unread
  // window or one that nothing matches.
  if (!types) return std::nullopt;
  StylesResult<TypeApps> apps = read_type_apps_file(styles_dir);
  if (!apps) return std::nullopt;
  if (auto matched = match_style_for_app(styles, *types, *window, *apps)) return matched;
  return first_other_style(styles);
}

}  // namespace

// The pointer refers into `styles` and is valid only while that vector lives unchanged.
const Style* style_with_id(const std::vector<Style>& styles, std::string_view id) {
  for (const Style& style : styles) {
    if (style.id == id) return &style;
  }
  return nullptr;
}

std::filesystem::path styles_directory(const core::HostDirs& hosts) {
  return hosts.data_dir() / "styles";
}

std::optional<std::string> auto_match_style(const std::filesystem::path& styles_dir,
                                            const FrontWindowRead& window,
                                            std::string_view probe_failure) {
  StylesResult<std::vector<Style>> styles = load_styles(styles_dir);
  if (!styles) return std::nullopt;
  return match_among(*styles, styles_dir, window, probe_failure);
}

std::optional<Style> resolve_style_for_result(const std::filesystem::path& styles_dir,
                                              const std::optional<core::StyleMode>& choice,
                                              const FrontWindowRead& window) {
  // Decided before the styles are loaded, so the "none" choice costs no file access.
  if (choice && choice->kind == core::StyleMode::Kind::None) return std::nullopt;
  StylesResult<std::vector<Style>> styles = load_styles(styles_dir);
  if (choice && choice->kind == core::StyleMode::Kind::Specific) {
    if (styles) {
      if (const Style* chosen = style_with_id(*styles, choice->style_id)) return *chosen;
    }
    // Two cases share this warning: the styles loaded but lack the id, or they did not load. Only
    // the first can go on to the automatic match; the second ends in no style just below.
    const StylesError error =
        styles ? StylesError::not_found(choice->style_id) : styles.error();
    log::warn(kMatcherLogTarget,
              fmt::format("Style {} not found for shortcut override: {}, falling back to auto",
                          choice->style_id, error.display()));
  }
  if (!styles) return std::nullopt;
  const std::optional<std::string> matched = match_among(
      *styles, styles_dir, window, "Failed to get foreground window for style match: ");
  if (!matched) return std::nullopt;
  // The id is looked up in the same vector that was matched, and the style is returned as a copy
  // because that vector ends with this call.
  if (const Style* style = style_with_id(*styles, *matched)) return *style;
  return std::nullopt;
}

// The first accepting rule decides, so the order of the built-in types sets their precedence: a
// window that fits rules of two types gets the earlier one.
std::optional<SceneType> builtin_scene_of_window(const FrontWindow& window) {
  for (const StyleType& type : builtin_types_config()) {
    for (const MatchRule& rule : type.default_match_rules) {
      if (rule_matches_window(rule.field, rule.pattern, window)) return type.id;
    }
  }
  return app_store_category(window.process_path);
}

}  // namespace murmurpad::styles
