/*
 * Joins the built-in scene types with what the user saved about them in two JSON files, one for
 * default styles and one for application names. The public functions take the lock of the file
 * they work on, and the helpers in the unnamed namespaces expect it to be held already. Every
 * change reads, edits and writes the whole map under one hold of the lock, so that parallel saves
 * of different types do not undo each other. Loading the types also needs the styles, whose own
 * lock is taken inside the types file's lock; taking the two in the opposite order elsewhere could
 * deadlock.
 */
#include "styles/style_types.hpp"

#include <set>
#include <utility>

#include "json/writer.hpp"
#include "log/log.hpp"
#include "styles/default_style_prompts.hpp"
#include "styles/scene_map.hpp"
#include "styles/style_files.hpp"
#include "styles/styles_log.hpp"
#include "styles/styles_storage.hpp"
#include "text/chinese_variant.hpp"
#include "unicode/text.hpp"

namespace fs = std::filesystem;

namespace murmurpad::styles {
namespace {

// A missing file gives an empty map, while a failed read or malformed JSON stays an error, so a
// damaged file is not mistaken for an empty one and overwritten. With an optional as T, a null
// value stays in the map as a key without a value, which resolve_types tells apart from a missing
// key.
template <class T>
StylesResult<std::map<SceneType, T>> read_scene_map(const fs::path& path) {
  auto text = read_style_file(path);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::map<SceneType, T>();
  auto parsed = json::decode<SceneMap<T>>(**text);
  if (!parsed) return std::unexpected(StylesError::json(std::move(parsed.error())));
  return std::move(parsed->entries);
}

// A type without an id is written as null. Leaving its key out would bring the built-in default
// back at the next load.
StylesResult<> write_defaults(const fs::path& path, const TypeDefaultStyles& defaults) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& [type, id] : defaults) {
    out[std::string(scene_type_json_name(type))] =
        id ? nlohmann::ordered_json(*id) : nlohmann::ordered_json(nullptr);
  }
  return write_style_file(path, json::to_pretty(out));
}

StylesResult<> write_type_apps(const fs::path& path, const TypeApps& apps) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& [type, names] : apps) out[std::string(scene_type_json_name(type))] = names;
  return write_style_file(path, json::to_pretty(out));
}

}  // namespace

std::string unknown_scene_type_message(const std::string& key) {
  // The names are spelled out here, so a new scene type has to be added to this text by hand.
  return "unknown variant `" + key +
         "`, expected one of `personal`, `work`, `coding`, `email`, `other`";
}

// The path also selects the file's lock, so code that touches the file should build it here.
fs::path types_config_path(const fs::path& styles_dir) {
  return styles_dir / "types_config.json";
}

fs::path type_apps_path(const fs::path& styles_dir) {
  return styles_dir / "type_apps.json";
}

namespace {

// With the types file's lock held.
StylesResult<std::vector<StyleType>> resolve_types(const fs::path& path,
                                                   const std::vector<Style>& styles) {
  std::vector<StyleType> types = builtin_types_config();
  std::map<SceneType, std::set<std::string>> ids;
  // Ids are grouped by type, so a saved default that names a style of another type counts as not
  // found.
  for (const Style& style : styles) ids[style.type_id].insert(style.id);

  auto saved = read_scene_map<std::optional<std::string>>(path);
  if (!saved) return std::unexpected(std::move(saved.error()));

  bool repaired = false;
  for (StyleType& type : types) {
    // With only {"work": null} saved, work ends up without a default, the other types get their
    // built-in ids, and nothing is written because `repaired` stays false.
    auto entry = saved->find(type.id);
    if (entry == saved->end()) {
      // The built-in id is used without looking it up in `ids`.
      type.default_style_id = std::string(builtin_default_style_id(type.id));
    } else if (!entry->second) {
      type.default_style_id = std::nullopt;
    } else if (ids[type.id].contains(*entry->second)) {
      type.default_style_id = entry->second;
    } else {
      log::warn(kStorageLogTarget, "Style default id not found; falling back to built-in default",
                {{"type_id", std::string(scene_type_log_name(type.id))},
                 {"saved_id", "Some(" + unicode::debug_quoted(*entry->second) + ")"}});
      type.default_style_id = std::string(builtin_default_style_id(type.id));
      repaired = true;
    }
  }
  // The rewrite also stores the built-in ids of types that had no key. From then on those types
  // hold a saved id and no longer follow a change of the built-in default.
  if (repaired) {
    TypeDefaultStyles resolved;
    for (const StyleType& type : types) resolved[type.id] = type.default_style_id;
    // A failed rewrite fails the whole load, even though the types are already resolved.
    if (auto written = write_defaults(path, resolved); !written) {
      return std::unexpected(std::move(written.error()));
    }
  }
  return types;
}

}  // namespace

StylesResult<std::vector<StyleType>> load_types_config(const fs::path& styles_dir) {
  const fs::path path = types_config_path(styles_dir);
  return with_style_file_lock(path, [&]() -> StylesResult<std::vector<StyleType>> {
    // Takes the lock of styles.json while the types file's lock is held, and may itself write
    // styles.json.
    auto styles = load_styles(styles_dir);
    if (!styles) return std::unexpected(std::move(styles.error()));
    return resolve_types(path, *styles);
  });
}

// Does not read styles.json. An outdated list would do harm here: the saved id of a style missing
// from it would be replaced in the file.
StylesResult<std::vector<StyleType>> load_types_config(const fs::path& styles_dir,
                                                       const std::vector<Style>& styles) {
  const fs::path path = types_config_path(styles_dir);
  return with_style_file_lock(path, [&] { return resolve_types(path, styles); });
}

StylesResult<> save_type_default_style(const fs::path& styles_dir, SceneType type,
                                       std::optional<std::string> style_id) {
  const fs::path path = types_config_path(styles_dir);
  return with_style_file_lock(path, [&]() -> StylesResult<> {
    // The other types' entries go back as they were read. A type without a key still has none
    // afterwards, so it keeps following the built-in default.
    auto saved = read_scene_map<std::optional<std::string>>(path);
    if (!saved) return std::unexpected(std::move(saved.error()));
    (*saved)[type] = std::move(style_id);
    return write_defaults(path, *saved);
  });
}

StylesResult<TypeApps> read_type_apps_file(const fs::path& styles_dir) {
  const fs::path path = type_apps_path(styles_dir);
  return with_style_file_lock(path, [&] { return read_scene_map<std::vector<std::string>>(path); });
}

StylesResult<> update_type_apps(const fs::path& styles_dir,
                                const std::function<StylesResult<>(TypeApps&)>& change) {
  const fs::path path = type_apps_path(styles_dir);
  return with_style_file_lock(path, [&]() -> StylesResult<> {
    auto apps = read_scene_map<std::vector<std::string>>(path);
    if (!apps) return std::unexpected(std::move(apps.error()));
    // An error from `change` is returned before the write, so the file keeps its old content even
    // if the map was already altered.
    if (auto changed = change(*apps); !changed) return changed;
    return write_type_apps(path, *apps);
  });
}

StylesResult<> save_type_apps(const fs::path& styles_dir, SceneType type,
                              std::vector<std::string> apps) {
  return update_type_apps(styles_dir, [&](TypeApps& map) -> StylesResult<> {
    if (apps.empty()) {
      map.erase(type);
    } else {
      // Moving out of the captured list is fine because update_type_apps runs the change at most
      // once.
      map[type] = std::move(apps);
    }
    return {};
  });
}

// Works on its own copy of the style, so the caller must not save the result: a translated default
// would then replace the stored prompt.
Style localize_style(Style style, std::string_view language) {
  std::string& prompt = style.ai_polishing.prompt;
  // A built-in style that still has the prompt it came with shows it in the interface language.
  if (style.is_builtin &&
      (unicode::trim(prompt).empty() || is_default_style_prompt(style.id, prompt))) {
    // An id without a default prompt keeps the prompt it has.
    if (auto fallback = default_style_prompt(style.id, language)) prompt = std::string(*fallback);
  }
  // Applies to prompts the user wrote as well, not just to the defaults filled in above.
  prompt = text::convert_chinese_variant(prompt, language);
  return style;
}

// ordered_json keeps insertion order, so the order of the assignments is the order of the keys in
// the answer.
nlohmann::ordered_json to_json(const StyleType& type) {
  nlohmann::ordered_json rules = nlohmann::ordered_json::array();
  for (const MatchRule& rule : type.default_match_rules) rules.push_back(to_json(rule));
  nlohmann::ordered_json out;
  out["id"] = scene_type_json_name(type.id);
  out["name"] = type.name;
  out["description"] = type.description;
  out["default_apps"] = type.default_apps;
  out["default_style_id"] = type.default_style_id ? nlohmann::ordered_json(*type.default_style_id)
                                                  : nlohmann::ordered_json(nullptr);
  out["default_match_rules"] = std::move(rules);
  return out;
}

}  // namespace murmurpad::styles
