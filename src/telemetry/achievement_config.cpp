/*
 * Builds the list of achievements from a built-in table and an optional TOML file of overrides.
 * load_achievement_definitions returns the store's cached list if there is one; otherwise it has
 * the file read on the blocking pool, where the text is checked for UTF-8, parsed into
 * RawAchievement entries, checked for duplicate ids and merged through Resolver. A single bad
 * entry refuses the whole file, and the defaults are then used unchanged. Ids are compared in
 * ASCII lower case, while a definition keeps the spelling its source gave it.
 */
#include "telemetry/achievement_config.hpp"

#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <toml++/toml.h>

#include "log/log.hpp"
#include "os/atomic_file.hpp"
#include "runtime/blocking.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

// GCC 12 mistakes Asio's recycling frame allocator for a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace murmurpad::telemetry {
namespace {

namespace fs = std::filesystem;

// A row of the constant table. It holds views and a flag instead of strings and a vector so that
// the table can be constexpr; default_achievement_definitions makes the owning copies.
struct BuiltIn {
  std::string_view id;
  AchievementKind kind;
  std::uint64_t threshold;
  AchievementMedal medal;
  bool chinese;  // counts the "zh" languages
  std::string_view name;
  std::string_view unit;
};

using enum AchievementKind;
using enum AchievementMedal;

// These rows don't pass through Resolver's checks, so the table must keep its rules by itself:
// thresholds above zero, and the flag true on exactly the LangCharacters rows, which need a
// prefix. The order here is also the order of the default list.
constexpr BuiltIn kBuiltIns[] = {
    {"milestone_classic_story", TotalCharacters, 180000, Bronze, false, "累计字符达到", "字"},
    {"milestone_epic_novel", TotalCharacters, 730000, Silver, false, "累计字符达到", "字"},
    {"milestone_grand_epic", TotalCharacters, 1500000, Gold, false, "累计字符达到", "字"},
    {"share_ambassador_bronze", ShareTotal, 5, Bronze, false, "累计分享", "次"},
    {"share_ambassador_silver", ShareTotal, 15, Silver, false, "累计分享", "次"},
    {"share_ambassador_gold", ShareTotal, 40, Gold, false, "累计分享", "次"},
    {"zh_quatrain_poet_bronze", LangCharacters, 500, Bronze, true, "完成绝句", "字"},
    {"zh_quatrain_poet_silver", LangCharacters, 1000, Silver, true, "完成绝句", "字"},
    {"zh_quatrain_poet_gold", LangCharacters, 2000, Gold, true, "完成绝句", "字"},
    {"zh_song_ci_walker_bronze", LangCharacters, 2400, Bronze, true, "完成宋词", "字"},
    {"zh_song_ci_walker_silver", LangCharacters, 8000, Silver, true, "完成宋词", "字"},
    {"zh_song_ci_walker_gold", LangCharacters, 16000, Gold, true, "完成宋词", "字"},
    {"zh_fortress_besieged_bronze", LangCharacters, 180000, Bronze, true, "完成《围城》", "字"},
    {"zh_fortress_besieged_silver", LangCharacters, 360000, Silver, true, "完成《围城》", "字"},
    {"zh_fortress_besieged_gold", LangCharacters, 720000, Gold, true, "完成《围城》", "字"},
    {"zh_dream_of_red_chamber_bronze", LangCharacters, 730000, Bronze, true, "完成《红楼梦》", "字"},
    {"zh_dream_of_red_chamber_silver", LangCharacters, 1460000, Silver, true, "完成《红楼梦》", "字"},
    {"zh_dream_of_red_chamber_gold", LangCharacters, 2190000, Gold, true, "完成《红楼梦》", "字"},
    {"zh_four_classics_bronze", LangCharacters, 3000000, Bronze, true, "完成四大名著", "字"},
    {"zh_four_classics_silver", LangCharacters, 6000000, Silver, true, "完成四大名著", "字"},
    {"zh_four_classics_gold", LangCharacters, 9000000, Gold, true, "完成四大名著", "字"},
};

// Suffix for error texts. For a missing field the callers pass the enclosing table, as there is no
// node of the field's own to point at.
std::string position(const toml::node& node) {
  const toml::source_position begin = node.source().begin;
  return " at line " + std::to_string(begin.line) + " column " + std::to_string(begin.column);
}

Result<std::string> required_string(const toml::table& entry, std::string_view key) {
  const toml::node* node = entry.get(key);
  if (node == nullptr) return fail("missing field `" + std::string(key) + "`" + position(entry));
  if (const auto* text = node->as_string()) return text->get();
  return fail("invalid type for `" + std::string(key) + "`, expected a string" + position(*node));
}

// An absent key gives an empty optional, but a key with the wrong type is still an error, so a
// mistyped value isn't mistaken for an omitted one.
Result<std::optional<std::string>> optional_string(const toml::table& entry, std::string_view key) {
  const toml::node* node = entry.get(key);
  if (node == nullptr) return std::optional<std::string>();
  if (const auto* text = node->as_string()) return std::optional<std::string>(text->get());
  return fail("invalid type for `" + std::string(key) + "`, expected a string" + position(*node));
}

Result<AchievementKind> parse_kind(const toml::table& entry) {
  auto text = required_string(entry, "type");
  if (!text) return fail(text.error());
  // The spellings are matched exactly, including case, unlike ids. The language kind has three
  // accepted spellings, the other two kinds have two each.
  static const std::map<std::string, AchievementKind, std::less<>> kSpellings = {
      {"total_characters", TotalCharacters}, {"TotalCharacters", TotalCharacters},
      {"share_total", ShareTotal},           {"ShareTotal", ShareTotal},
      {"lang_characters", LangCharacters},   {"LangCharacters", LangCharacters},
      {"language_characters", LangCharacters}};
  const auto found = kSpellings.find(*text);
  if (found == kSpellings.end()) {
    // The key is known to exist here, since required_string has already returned its text; that
    // makes the dereference valid.
    return fail("unknown variant `" + *text + "` for `type`" + position(*entry.get("type")));
  }
  return found->second;
}

Result<AchievementMedal> parse_medal(const toml::table& entry) {
  auto text = required_string(entry, "medal");
  if (!text) return fail(text.error());
  if (*text == "gold") return Gold;
  if (*text == "silver") return Silver;
  if (*text == "bronze") return Bronze;
  return fail("unknown variant `" + *text + "`, expected one of `gold`, `silver`, `bronze`" +
              position(*entry.get("medal")));
}

Result<std::uint64_t> parse_threshold(const toml::table& entry) {
  const toml::node* node = entry.get("threshold");
  if (node == nullptr) return fail("missing field `threshold`" + position(entry));
  const auto* number = node->as_integer();
  if (number == nullptr) {
    return fail("invalid type for `threshold`, expected an integer" + position(*node));
  }
  // TOML integers are signed 64-bit, so the sign must be tested before the cast, which would turn
  // -1 into 18446744073709551615. Zero passes here and is refused later by Resolver.
  if (number->get() < 0) {
    return fail("invalid value: integer `" + std::to_string(number->get()) +
                "`, expected u64" + position(*node));
  }
  return static_cast<std::uint64_t>(number->get());
}

// A missing key and an empty array both give an empty list. Whether that is acceptable depends on
// the kind and the alias, so the decision is left to Resolver::resolve.
Result<std::vector<std::string>> parse_prefixes(const toml::table& entry) {
  std::vector<std::string> prefixes;
  const toml::node* node = entry.get("prefixes");
  if (node == nullptr) return prefixes;
  const auto* list = node->as_array();
  if (list == nullptr) {
    return fail("invalid type for `prefixes`, expected an array" + position(*node));
  }
  for (const toml::node& item : *list) {
    const auto* text = item.as_string();
    if (text == nullptr) return fail("invalid type in `prefixes`, expected a string" + position(item));
    prefixes.push_back(text->get());
  }
  return prefixes;
}

// Fields are read in a fixed order and the first failure ends the entry, so only one problem is
// reported at a time. Other keys in the table are ignored, because nothing here looks at them.
Result<RawAchievement> parse_entry(const toml::table& entry) {
  RawAchievement raw;
  auto id = required_string(entry, "id");
  if (!id) return fail(id.error());
  raw.id = std::move(*id);
  auto kind = parse_kind(entry);
  if (!kind) return fail(kind.error());
  raw.kind = *kind;
  auto threshold = parse_threshold(entry);
  if (!threshold) return fail(threshold.error());
  raw.threshold = *threshold;
  auto medal = parse_medal(entry);
  if (!medal) return fail(medal.error());
  raw.medal = *medal;
  auto name = optional_string(entry, "name");
  if (!name) return fail(name.error());
  raw.name = std::move(*name);
  auto unit = optional_string(entry, "unit");
  if (!unit) return fail(unit.error());
  raw.unit = std::move(*unit);
  auto prefixes = parse_prefixes(entry);
  if (!prefixes) return fail(prefixes.error());
  raw.prefixes = std::move(*prefixes);
  auto alias = optional_string(entry, "alias");
  if (!alias) return fail(alias.error());
  raw.alias = std::move(*alias);
  return raw;
}

// Resolution of the entries by folded id, following aliases.
class Resolver {
 public:
  // The maps keep pointers into both vectors, so these must outlive the resolver and must not be
  // changed while it is in use. Folded ids must be unique among the entries, since a later one
  // would replace an earlier one in the map.
  Resolver(const std::vector<AchievementDefinition>& defaults,
           const std::vector<RawAchievement>& entries) {
    for (const auto& definition : defaults) defaults_[unicode::ascii_lower(definition.id)] = &definition;
    for (const auto& entry : entries) entries_[unicode::ascii_lower(entry.id)] = &entry;
  }

  // Expects an already folded key. Works by recursion: an aliased entry first resolves its target,
  // then takes from it what it doesn't state itself. Finished results are kept, so a target shared
  // by several entries is worked out once.
  Result<AchievementDefinition> resolve(const std::string& key) {
    if (auto done = resolved_.find(key); done != resolved_.end()) return done->second;
    // A key stays in this set until its definition is finished, so meeting it again means the
    // alias chain has come back to it. With a -> b -> a, resolving a inserts a, then b, and the
    // second visit to a fails here.
    if (!in_progress_.insert(key).second) return fail("Alias cycle detected at " + key);
    const auto found = entries_.find(key);
    if (found == entries_.end()) return fail("Missing achievement id " + key);
    const RawAchievement& entry = *found->second;
    if (entry.threshold == 0) {
      return fail("Achievement " + entry.id + " must have threshold > 0");
    }
    std::optional<AchievementDefinition> target;
    if (entry.alias) {
      const std::string alias_key = unicode::ascii_lower(*entry.alias);
      if (alias_key == key) return fail("Self-alias not allowed for " + entry.id);
      // Entries of the file come before the built-ins, so an alias to a built-in id that the file
      // also overrides takes the overridden definition.
      if (entries_.contains(alias_key)) {
        auto resolved = resolve(alias_key);
        if (!resolved) return resolved;
        target = std::move(*resolved);
      } else if (auto builtin = defaults_.find(alias_key); builtin != defaults_.end()) {
        target = *builtin->second;
      } else {
        return fail("Alias target " + *entry.alias + " not found for " + entry.id);
      }
      // Thresholds count different things for each kind, and prefixes matter only to
      // LangCharacters, so nothing is inherited across kinds.
      if (target->kind != entry.kind) {
        return fail("Alias " + entry.id + " -> " + target->id + " kind mismatch: " +
                    std::string(achievement_kind_name(entry.kind)) + " vs " +
                    std::string(achievement_kind_name(target->kind)));
      }
    }
    // The threshold and medal come from the entry itself and are never inherited; an alias can
    // supply only prefixes, name and unit.
    AchievementDefinition definition{.id = entry.id,
                                     .kind = entry.kind,
                                     .threshold = entry.threshold,
                                     .medal = entry.medal};
    // The entry's own prefixes replace the target's instead of adding to them. Overriding a
    // built-in id without an alias inherits nothing from that built-in, so such a language entry
    // must list its prefixes again. For the other kinds, prefixes in the file are dropped.
    if (entry.kind == LangCharacters) {
      if (!entry.prefixes.empty()) {
        for (const auto& prefix : entry.prefixes) definition.prefixes.push_back(unicode::ascii_lower(prefix));
      } else if (target) {
        definition.prefixes = target->prefixes;
      } else {
        return fail("Achievement " + entry.id + " requires at least one prefix");
      }
    }
    // An entry with neither a name of its own nor an alias target that has one ends up without a
    // name; the same goes for the unit.
    definition.name = entry.name ? entry.name : (target ? target->name : std::nullopt);
    definition.unit = entry.unit ? entry.unit : (target ? target->unit : std::nullopt);
    // Reached only on success. After an error the key stays in the set, which does no harm because
    // merge_achievement_overrides gives up at the first error.
    in_progress_.erase(key);
    resolved_[key] = definition;
    return definition;
  }

 private:
  std::map<std::string, const AchievementDefinition*> defaults_;
  std::map<std::string, const RawAchievement*> entries_;
  std::map<std::string, AchievementDefinition> resolved_;
  std::set<std::string> in_progress_;
};

// The merged list, or the text that explains why the file is refused; nullopt without a file.
Result<std::optional<std::vector<AchievementDefinition>>> read_overrides(const fs::path& path) {
  using Answer = std::optional<std::vector<AchievementDefinition>>;
  std::error_code ec;
  const bool exists = fs::exists(path, ec);
  // Being unable to tell whether the file exists is only warned about and treated as no file,
  // whereas a file that exists but can't be used is an error.
  if (ec) {
    log::warn(kAchievementConfigLogTarget,
              "Failed to check " + path.string() + " existence: " + ec.message());
    return Answer();
  }
  if (!exists) return Answer();
  auto bytes = os::read_file(path);
  if (!bytes) return fail("Failed to read override achievements: " + bytes.error().text);
  if (!unicode::is_valid_utf8(*bytes)) {
    return fail(std::string("Failed to read override achievements: stream did not contain valid UTF-8"));
  }
  auto entries = parse_achievement_overrides(*bytes);
  if (!entries) return fail("Failed to parse override achievements: " + entries.error());
  // merge_achievement_overrides makes the same check for its other callers; doing it here first
  // gives the message its validation prefix.
  if (auto duplicate = find_duplicate_achievement_id(*entries)) {
    return fail("Override validation failed (duplicate IDs): " + *duplicate);
  }
  auto merged = merge_achievement_overrides(default_achievement_definitions(), *entries);
  if (!merged) return fail(merged.error());
  return Answer(std::move(*merged));
}

}  // namespace

std::string_view achievement_kind_name(AchievementKind kind) {
  switch (kind) {
    case TotalCharacters:
      return "TotalCharacters";
    case ShareTotal:
      return "ShareTotal";
    case LangCharacters:
      return "LangCharacters";
  }
  // Reached only for a value outside the enumerators, which the switch doesn't catch.
  return "TotalCharacters";
}

std::vector<AchievementDefinition> default_achievement_definitions() {
  std::vector<AchievementDefinition> definitions;
  definitions.reserve(std::size(kBuiltIns));
  for (const BuiltIn& builtin : kBuiltIns) {
    definitions.push_back(AchievementDefinition{
        .id = std::string(builtin.id),
        .kind = builtin.kind,
        .threshold = builtin.threshold,
        .medal = builtin.medal,
        .prefixes = builtin.chinese ? std::vector<std::string>{"zh"} : std::vector<std::string>{},
        .name = std::string(builtin.name),
        .unit = std::string(builtin.unit)});
  }
  return definitions;
}

Result<std::vector<RawAchievement>> parse_achievement_overrides(std::string_view text) {
  std::vector<RawAchievement> entries;
  toml::table document;
  try {
    // toml::parse reports bad syntax by throwing; the exception is turned into a Result here so
    // that callers deal with one kind of failure.
    document = toml::parse(text);
  } catch (const toml::parse_error& error) {
    const toml::source_position begin = error.source().begin;
    return fail("Invalid TOML: " + std::string(error.description()) + " at line " +
                std::to_string(begin.line) + " column " + std::to_string(begin.column));
  }
  const toml::node* list = document.get("achievements");
  // A document without the key is valid and means no overrides, so merging it gives the plain
  // defaults.
  if (list == nullptr) return entries;
  const auto* array = list->as_array();
  if (array == nullptr) {
    return fail("Invalid TOML: invalid type for `achievements`, expected an array of tables" +
                position(*list));
  }
  for (const toml::node& item : *array) {
    const auto* entry = item.as_table();
    if (entry == nullptr) {
      return fail("Invalid TOML: invalid type in `achievements`, expected a table" + position(item));
    }
    auto raw = parse_entry(*entry);
    if (!raw) return fail("Invalid TOML: " + raw.error());
    entries.push_back(std::move(*raw));
  }
  return entries;
}

// Returns a ready message about the second of the two clashing entries, in its own spelling. Ids
// that differ only in ASCII case clash: "Poet" after "poet" gives "Duplicate achievement id:
// Poet".
std::optional<std::string> find_duplicate_achievement_id(const std::vector<RawAchievement>& entries) {
  std::set<std::string> seen;
  for (const auto& entry : entries) {
    if (!seen.insert(unicode::ascii_lower(entry.id)).second) {
      return "Duplicate achievement id: " + entry.id;
    }
  }
  return std::nullopt;
}

Result<std::vector<AchievementDefinition>> merge_achievement_overrides(
    const std::vector<AchievementDefinition>& defaults, const std::vector<RawAchievement>& entries) {
  if (auto duplicate = find_duplicate_achievement_id(entries)) return fail(*duplicate);
  Resolver resolver(defaults, entries);
  // Overrides are written to a copy, because the resolver still points into `defaults` and later
  // aliases must find the built-ins unchanged.
  std::vector<AchievementDefinition> merged = defaults;
  for (const auto& entry : entries) {
    const std::string key = unicode::ascii_lower(entry.id);
    auto resolved = resolver.resolve(key);
    if (!resolved) return fail(resolved.error());
    // Only the part copied from the defaults is searched; appended entries can't match, as their
    // folded ids are unique. An override thus keeps the default's place and a new id goes to the
    // end: with the 21 built-ins, an entry "Share_Ambassador_Gold" replaces index 5, and the first
    // new id lands at index 21.
    auto place = std::find_if(merged.begin(), merged.begin() + static_cast<std::ptrdiff_t>(defaults.size()),
                              [&](const AchievementDefinition& definition) {
                                return unicode::ascii_lower(definition.id) == key;
                              });
    if (place != merged.begin() + static_cast<std::ptrdiff_t>(defaults.size())) {
      *place = std::move(*resolved);
    } else {
      merged.push_back(std::move(*resolved));
    }
  }
  return merged;
}

asio::awaitable<AchievementDefinitions> load_achievement_definitions(UserStatsStore& store) {
  if (AchievementDefinitions cached = store.cached_definitions()) co_return cached;
  const fs::path path = store.achievements_dir() / kAchievementsFileName;
  // The path is captured by value, so the work on the pool doesn't depend on this coroutine's
  // locals.
  auto read = [path] { return read_overrides(path); };
  auto loaded = co_await runtime::run_blocking(std::move(read));
  std::vector<AchievementDefinition> definitions;
  // Three layers are tested in turn: whether the blocking call ran, whether the file was accepted,
  // and whether there was a file at all. Only a refused file is logged below; the other two cases
  // go to the defaults without a message from here.
  if (loaded && *loaded && **loaded) {
    definitions = std::move(***loaded);
  } else {
    if (loaded && !*loaded) {
      log::error(kAchievementConfigLogTarget,
                 "Falling back to default achievements: " + (*loaded).error());
    }
    definitions = default_achievement_definitions();
  }
  auto shared = std::make_shared<const std::vector<AchievementDefinition>>(std::move(definitions));
  // The fallback is cached just like a merged list, so while it stays cached a corrected file
  // isn't read.
  store.store_definitions(shared);
  co_return shared;
}

}  // namespace murmurpad::telemetry
