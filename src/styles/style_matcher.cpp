/*
 * Turns a front window into a style id by trying one source after another and stopping at the
 * first hit, which it logs with its reason. Text comparisons go through pattern_matches, which
 * translates a wildcard pattern into a regular expression and keeps the compiled form. A default
 * id is returned as the type holds it, without checking that the style list contains it, so the
 * caller has to look it up. The shared state is two bounded caches, one for patterns and one for
 * executables, each behind its own mutex.
 */
#include "styles/style_matcher.hpp"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "log/log.hpp"
#include "styles/desktop_entries.hpp"
#include "styles/styles_log.hpp"
#include "unicode/regex.hpp"

namespace murmurpad::styles {
namespace {

// Enough for every built-in rule, the styles' rules and the associations of a heavy user (and for
// the executables seen); when full a cache starts over rather than growing without bound.
constexpr std::size_t kCacheLimit = 1024;

// Builds a case-insensitive expression anchored at both ends: "Code*" becomes (?i)^Code.*\z and
// "a.b?" becomes (?i)^a\.b.\z. It goes byte by byte, yet UTF-8 text stays whole, because the bytes
// of a multi-byte character equal none of the cases and are copied unchanged.
std::string wildcard_expression(std::string_view pattern) {
  // \z rather than $: a final line break must not slip past the anchor.
  std::string expression = "(?i)^";
  for (char c : pattern) {
    switch (c) {
      case '*': expression += ".*"; break;
      case '?': expression += '.'; break;
      // Without the backslash these would act as regex syntax: "C++" has to become C\+\+ to match
      // the plain name.
      case '$': case '(': case ')': case '+': case '.': case '[': case '\\': case ']':
      case '^': case '{': case '|': case '}':
        expression += '\\';
        expression += c;
        break;
      default: expression += c;
    }
  }
  expression += "\\z";
  return expression;
}

// Gives the compiled pattern, or none when it does not compile. The result is a copy, so another
// thread may clear the cache while the caller still uses it. The lock is held during compilation
// too, so threads asking for the same new pattern do not compile it twice.
std::optional<unicode::Regex> compiled(std::string_view pattern) {
  static std::mutex mutex;
  static std::unordered_map<std::string, std::optional<unicode::Regex>> cache;
  std::lock_guard lock(mutex);
  if (auto found = cache.find(std::string(pattern)); found != cache.end()) return found->second;
  // Checked before the insert, so the cache holds at most 1024 entries; the next new pattern
  // empties it and becomes its only entry.
  if (cache.size() >= kCacheLimit) cache.clear();
  auto regex = unicode::Regex::compile(wildcard_expression(pattern));
  std::optional<unicode::Regex> entry;
  if (regex) entry = std::move(*regex);
  // A failed compilation is stored as none, so a bad pattern is not compiled again at every match.
  cache.emplace(std::string(pattern), entry);
  return entry;
}

// The pointer leads into `types` and is valid only while that vector is neither changed nor
// destroyed; null means that no type has the id.
const StyleType* type_with_id(const std::vector<StyleType>& types, SceneType id) {
  auto found = std::find_if(types.begin(), types.end(),
                            [id](const StyleType& t) { return t.id == id; });
  return found == types.end() ? nullptr : &*found;
}

void log_decision(std::string message, std::vector<log::Field> fields) {
  log::info(kMatcherLogTarget, std::move(message), std::move(fields));
}

std::optional<std::string> by_association(const std::vector<StyleType>& types,
                                          const FrontWindow& window, const TypeApps& type_apps) {
  if (types.empty() || type_apps.empty()) return std::nullopt;
  for (const StyleType& type : types) {
    auto apps = type_apps.find(type.id);
    // A type without a default style has nothing to offer, so its associations are passed over and
    // a later type may still match.
    if (apps == type_apps.end() || !type.default_style_id) continue;
    for (const std::string& name : apps->second) {
      // The added stars make this a search inside the name: "code" matches "Visual Studio Code".
      // When two types list the same application, the one earlier in `types` wins.
      if (!pattern_matches("*" + name + "*", window.app_name)) continue;
      log_decision("Matched via user's custom type app association",
                   {{"type_id", scene_type_log_text(type.id)},
                    {"style_id", *type.default_style_id},
                    {"app_name", name},
                    {"window_app", window.app_name}});
      return type.default_style_id;
    }
  }
  return std::nullopt;
}

std::optional<std::string> by_style_rule(const std::vector<Style>& styles,
                                         const std::vector<StyleType>& types,
                                         const FrontWindow& window) {
  for (const Style& style : styles) {
    const StyleType* type = type_with_id(types, style.type_id);
    // The first match in list order wins, by style and then by rule; the `order` field plays no
    // part.
    for (const MatchRule& rule : style.match_rules) {
      // A built-in style's copy of its type's own rule is left to the type's default.
      if (type != nullptr && style.is_builtin &&
          std::find(type->default_match_rules.begin(), type->default_match_rules.end(), rule) !=
              type->default_match_rules.end()) {
        continue;
      }
      auto value = rule_matches_window(rule.field, rule.pattern, window);
      if (!value) continue;
      log_decision("Matched via style-specific rule",
                   {{"style_id", style.id},
                    {"style_name", style.name},
                    {"field", std::string(match_field_log_name(rule.field))},
                    {"pattern", rule.pattern},
                    {"value", *value}});
      return style.id;
    }
  }
  return std::nullopt;
}

std::optional<std::string> by_type_rule(const std::vector<StyleType>& types,
                                        const FrontWindow& window) {
  for (const StyleType& type : types) {
    if (!type.default_style_id) continue;
    for (const MatchRule& rule : type.default_match_rules) {
      auto value = rule_matches_window(rule.field, rule.pattern, window);
      if (!value) continue;
      log_decision("Matched via type default rule",
                   {{"type_id", scene_type_log_text(type.id)},
                    {"style_id", *type.default_style_id},
                    {"field", std::string(match_field_log_name(rule.field))},
                    {"pattern", rule.pattern},
                    {"value", *value}});
      return type.default_style_id;
    }
  }
  return std::nullopt;
}

// The type the executable's desktop entry puts it in by its Categories.
std::optional<SceneType> category_of_executable(std::string_view process_path) {
  auto entry = desktop_entry_for_executable(std::filesystem::path(process_path));
  if (!entry) return std::nullopt;
  // Two passes give chat categories priority wherever they stand: an entry listing Office before
  // Chat is still Personal.
  for (const std::string& category : entry->categories) {
    if (category == "InstantMessaging" || category == "Chat") return SceneType::Personal;
  }
  for (const std::string& category : entry->categories) {
    if (category == "Office" || category == "ProjectManagement") return SceneType::Work;
  }
  return std::nullopt;
}

}  // namespace

// A pattern that does not compile matches nothing, so one bad rule does not stop the others from
// being tried.
bool pattern_matches(std::string_view pattern, std::string_view text) {
  auto regex = compiled(pattern);
  return regex && regex->is_match(text);
}

std::optional<std::string> rule_matches_window(MatchField field, std::string_view pattern,
                                               const FrontWindow& window) {
  // Title skips the application name and AppName stops after it; any other field tries the name,
  // the title and then the focused title. What comes back is the window's text, not the pattern,
  // so the log can show what matched.
  if (field != MatchField::Title && pattern_matches(pattern, window.app_name)) {
    return window.app_name;
  }
  if (field == MatchField::AppName) return std::nullopt;
  if (pattern_matches(pattern, window.title)) return window.title;
  if (window.focused_title && pattern_matches(pattern, *window.focused_title)) {
    return window.focused_title;
  }
  return std::nullopt;
}

std::optional<SceneType> app_store_category(std::string_view process_path) {
  if (process_path.empty()) return std::nullopt;
  // Finding the entry reads every desktop entry; an executable's entry rarely changes while we
  // run, so each answer is kept (bounded, like the patterns).
  static std::mutex mutex;
  static std::unordered_map<std::string, std::optional<SceneType>> cache;
  {
    // The lock covers only the lookup and is released before the slow search, so other threads are
    // not held up. Two threads may then search for the same path; emplace keeps the entry stored
    // first. A result of none is kept as well.
    std::lock_guard lock(mutex);
    if (auto found = cache.find(std::string(process_path)); found != cache.end()) {
      return found->second;
    }
  }
  const std::optional<SceneType> category = category_of_executable(process_path);
  std::lock_guard lock(mutex);
  if (cache.size() >= kCacheLimit) cache.clear();
  cache.emplace(std::string(process_path), category);
  return category;
}


std::optional<std::string> match_style_for_app(const std::vector<Style>& styles,
                                               const std::vector<StyleType>& types,
                                               const FrontWindow& window,
                                               const TypeApps& type_apps) {
  if (auto id = by_association(types, window, type_apps)) return id;
  if (auto id = by_style_rule(styles, types, window)) return id;
  if (auto id = by_type_rule(types, window)) return id;

  // A category whose type is absent or has no default style does not end the search; it goes on to
  // the Other type.
  if (auto category = app_store_category(window.process_path)) {
    const StyleType* type = type_with_id(types, *category);
    if (type != nullptr && type->default_style_id) {
      log_decision("Matched via App Store category", {{"type_id", scene_type_log_text(type->id)},
                                                      {"style_id", *type->default_style_id},
                                                      {"process_path", window.process_path}});
      return type->default_style_id;
    }
  }

  const StyleType* other = type_with_id(types, SceneType::Other);
  if (other != nullptr && other->default_style_id) {
    log_decision("Using Other type's default style", {{"style_id", *other->default_style_id}});
    return other->default_style_id;
  }

  if (styles.empty()) return std::nullopt;
  auto fallback = std::find_if(styles.begin(), styles.end(),
                               [](const Style& s) { return s.type_id == SceneType::Other; });
  // The first Other style, or else the first style of the list whatever its type, so a non-empty
  // list always yields an id. front() relies on the empty check above.
  const Style& chosen = fallback != styles.end() ? *fallback : styles.front();
  log_decision("Using fallback first Other style",
               {{"style_id", chosen.id}, {"style_name", chosen.name}});
  return chosen.id;
}

}  // namespace murmurpad::styles
