// The five application types: their built-in descriptions and rules, the default style of each
// (types_config.json) and the user's own application names per type (type_apps.json).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "styles/scene_type.hpp"
#include "styles/style.hpp"
#include "styles/styles_error.hpp"

namespace murmurpad::styles {

struct StyleType {
  SceneType id = SceneType::Other;
  std::string name;
  std::string description;
  std::vector<std::string> default_apps;  // examples shown with the type; never matched
  std::optional<std::string> default_style_id;
  std::vector<MatchRule> default_match_rules;

  bool operator==(const StyleType&) const = default;
};

// The content of types_config.json: a type without a key keeps its built-in default; a null
// value means the user left the type without a default style.
using TypeDefaultStyles = std::map<SceneType, std::optional<std::string>>;
// The content of type_apps.json: application names per type, in the user's order.
using TypeApps = std::map<SceneType, std::vector<std::string>>;

// The five types in SceneType order, with default_style_id unset.
std::vector<StyleType> builtin_types_config();
std::string_view builtin_default_style_id(SceneType type);

std::filesystem::path types_config_path(const std::filesystem::path& styles_dir);
std::filesystem::path type_apps_path(const std::filesystem::path& styles_dir);

// The five types with their default style resolved against the styles of the same type. A saved
// id that names no such style falls back to the built-in default, logged, and the file is
// rewritten with all five keys. A missing file is no error and is not created.
StylesResult<std::vector<StyleType>> load_types_config(const std::filesystem::path& styles_dir);
// The same against `styles`, loaded from styles_dir by the caller just before.
StylesResult<std::vector<StyleType>> load_types_config(const std::filesystem::path& styles_dir,
                                                       const std::vector<Style>& styles);

// Sets (or, with none, clears to null) one type's default; the id is not checked here.
StylesResult<> save_type_default_style(const std::filesystem::path& styles_dir, SceneType type,
                                       std::optional<std::string> style_id);
inline StylesResult<> set_default_style(const std::filesystem::path& styles_dir, SceneType type,
                                        std::string style_id) {
  return save_type_default_style(styles_dir, type, std::move(style_id));
}
inline StylesResult<> clear_default_style(const std::filesystem::path& styles_dir,
                                          SceneType type) {
  return save_type_default_style(styles_dir, type, std::nullopt);
}

// An empty map when the file is missing.
StylesResult<TypeApps> read_type_apps_file(const std::filesystem::path& styles_dir);
// Replaces one type's list; an empty list removes the type's key.
StylesResult<> save_type_apps(const std::filesystem::path& styles_dir, SceneType type,
                              std::vector<std::string> apps);
// Reads, hands the map to `change` and writes it back, all under the file's lock (not
// re-entrant: `change` must not touch type_apps.json itself).
StylesResult<> update_type_apps(const std::filesystem::path& styles_dir,
                                const std::function<StylesResult<>(TypeApps&)>& change);

// The built-in style's blank prompt filled from the default prompts of the language, and the
// prompt converted to Traditional characters when the language asks for them. Not stored.
Style localize_style(Style style, std::string_view language);

// The JSON form answered to the front end: keys in field order, null for no default style.
nlohmann::ordered_json to_json(const StyleType& type);

}  // namespace murmurpad::styles
