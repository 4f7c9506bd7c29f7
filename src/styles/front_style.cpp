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

}  // namespace

std::filesystem::path styles_directory(const core::HostDirs& hosts) {
  return hosts.data_dir() / "styles";
}

std::optional<std::string> auto_match_style(const std::filesystem::path& styles_dir,
                                            const FrontWindowProbe& probe,
                                            std::string_view probe_failure) {
  StylesResult<std::vector<Style>> styles = load_styles(styles_dir);
  if (!styles || styles->empty()) return std::nullopt;
  Result<FrontWindow> window = probe();
  if (!window) {
    log::warn(kMatcherLogTarget, std::string(probe_failure) + window.error());
    return first_other_style(*styles);
  }
  StylesResult<std::vector<StyleType>> types = load_types_config(styles_dir);
  if (!types) return std::nullopt;
  StylesResult<TypeApps> apps = read_type_apps_file(styles_dir);
  if (!apps) return std::nullopt;
  if (auto matched = match_style_for_app(*styles, *types, *window, *apps)) return matched;
  return first_other_style(*styles);
}

std::optional<std::string> resolve_style_for_result(
    const std::filesystem::path& styles_dir, const std::optional<core::StyleMode>& choice,
    const FrontWindowProbe& probe) {
  if (choice && choice->kind == core::StyleMode::Kind::None) return std::nullopt;
  if (choice && choice->kind == core::StyleMode::Kind::Specific) {
    StylesResult<Style> chosen = find_style_by_id(styles_dir, choice->style_id);
    if (chosen) return chosen->id;
    log::warn(kMatcherLogTarget,
              fmt::format("Style {} not found for shortcut override: {}, falling back to auto",
                          choice->style_id, chosen.error().display()));
  }
  return auto_match_style(styles_dir, probe, "Failed to get foreground window for style match: ");
}

std::optional<SceneType> builtin_scene_of_window(const FrontWindow& window) {
  for (const StyleType& type : builtin_types_config()) {
    for (const MatchRule& rule : type.default_match_rules) {
      if (rule_matches_window(rule.field, rule.pattern, window)) return type.id;
    }
  }
  return app_store_category(window.process_path);
}

}  // namespace murmurpad::styles
