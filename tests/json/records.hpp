// Records described the way the settings and command code describes its own, for the reader tests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/strict_reader.hpp"

namespace murmurpad::json::testing {

enum class Mode { kHold, kToggle, kSingleOrLong, kDoubleTap };
// decode_enum is given only these names, so a name's place in the array is its sole link to an
// enumerator. Keep both lists in the same order; the refusal message lists the names in this order
// too.
inline constexpr std::array<std::string_view, 4> kModeNames{"Hold", "Toggle", "single_or_long",
                                                            "double_tap"};
// The unnamed As<Mode> argument selects the overload, as C++ cannot overload on the return type
// alone.
inline Result<Mode> decode_json(const Value& value, As<Mode>) {
  return decode_enum<Mode>(value, kModeNames);
}

enum class Choice { kLocal, kCloud };
inline constexpr std::array<std::string_view, 2> kChoiceNames{"Local", "Cloud"};
inline Result<Choice> decode_json(const Value& value, As<Choice>) {
  return decode_enum<Choice>(value, kChoiceNames);
}

// Every field has a fallback; unknown members are skipped.
struct Shortcut {
  std::string id;
  std::string keys;
  Mode mode = Mode::kSingleOrLong;
  bool enabled = false;
  std::uint32_t order = 0;
};
// Each field call returns a plain value, not a Result, so a fault surfaces only in finish. The
// struct must not be used before that. Braced initialisers run from left to right, and the
// positional form hands out elements in the order of these calls, so reordering them changes what
// `["i","k"]` means.
inline Result<Shortcut> decode_json(const Value& value, As<Shortcut>) {
  Record r(value, "Shortcut");
  Shortcut s{.id = r.field_or<std::string>("id", ""),
             .keys = r.field_or<std::string>("keys", ""),
             .mode = r.field_or<Mode>("mode", Mode::kSingleOrLong),
             .enabled = r.field_or<bool>("enabled", false),
             .order = r.field_or<std::uint32_t>("order", 0)};
  return r.finish(std::move(s));
}

// Both fields required; unknown members are skipped.
struct Credentials {
  std::string app_id;
  std::string token;
};
// A missing or bad member does not stop the second call; finish then returns the error in place of
// the half-filled value.
inline Result<Credentials> decode_json(const Value& value, As<Credentials>) {
  Record r(value, "Credentials");
  Credentials c{.app_id = r.field<std::string>("app_id"), .token = r.field<std::string>("token")};
  return r.finish(std::move(c));
}

// Unknown members refused; one required and one optional field.
struct Level {
  std::uint8_t level = 0;
  std::optional<std::string> note;
};
// For note, an absent member and null both give an empty optional, but the positional form still
// needs its second element.
inline Result<Level> decode_json(const Value& value, As<Level>) {
  Record r(value, "Level", {.refuse_unknown_members = true});
  Level l{.level = r.field<std::uint8_t>("level"), .note = r.optional_field<std::string>("note")};
  return r.finish(std::move(l));
}

// A text with a rule of its own.
struct Name {
  std::string text;
};
// The type is checked before the rule, so a number is reported as not being a string and never as
// an empty name.
inline Result<Name> decode_json(const Value& value, As<Name>) {
  Result<std::string> text = decode<std::string>(value);
  if (!text) return fail(text.error());
  if (text->empty()) return fail(value.error("a name must not be empty"));
  return Name{*text};
}

struct Named {
  Name name;
};
// The field goes through the overload for Name, so the rule against empty text holds here as well.
inline Result<Named> decode_json(const Value& value, As<Named>) {
  Record r(value, "Named");
  Named n{.name = r.field<Name>("name")};
  return r.finish(std::move(n));
}

// A record whose "type" member names its variant.
struct TaggedMode {
  std::string type;
  std::string style_id;
};
// Any string is accepted as type; it is stored and not compared with a list of variants.
inline Result<TaggedMode> decode_json(const Value& value, As<TaggedMode>) {
  Record r(value, "TaggedMode", {.expected = "internally tagged enum TaggedMode"});
  TaggedMode m{.type = r.field<std::string>("type"),
               .style_id = r.field_or<std::string>("style_id", "")};
  return r.finish(std::move(m));
}

// A record holding records.
struct Profile {
  std::string name;
  std::vector<Credentials> keys;
};
// Each list element is read by the overload for Credentials, so its faults carry the element's own
// position.
inline Result<Profile> decode_json(const Value& value, As<Profile>) {
  Record r(value, "Profile");
  Profile p{.name = r.field<std::string>("name"),
            .keys = r.field<std::vector<Credentials>>("keys")};
  return r.finish(std::move(p));
}

// An enumeration whose variants carry data: "Off", {"Fixed": 3}, {"Range": {"low": 1, "high": 2}}.
struct Limit {
  // kOff leaves both bounds at 0, and kFixed stores its one number in both, so {"Fixed": 3} gives
  // low 3 and high 3.
  enum class Kind { kOff, kFixed, kRange } kind = Kind::kOff;
  std::uint32_t low = 0;
  std::uint32_t high = 0;
};
inline Result<Limit> decode_json(const Value& value, As<Limit>) {
  static constexpr std::array<std::string_view, 3> kNames{"Off", "Fixed", "Range"};
  // The index is the name's place in kNames, and the cases below depend on that order. An unknown
  // name fails here, before the switch.
  Result<Variant> variant = decode_variant(value, kNames);
  if (!variant) return fail(variant.error());
  switch (variant->index()) {
    case 0: {
      // Off carries no data, and unit can fail, so its result is checked before a Limit is
      // returned.
      Result<> unit = variant->unit();
      if (!unit) return fail(unit.error());
      return Limit{};
    }
    case 1: {
      Result<std::uint32_t> fixed = variant->value<std::uint32_t>();
      if (!fixed) return fail(fixed.error());
      return Limit{.kind = Limit::Kind::kFixed, .low = *fixed, .high = *fixed};
    }
    // With three names only index 2 is left. The variant's content is read as a record, with the
    // same field calls and finish as a struct.
    default: {
      Record r = variant->record("Range");
      Limit range{.kind = Limit::Kind::kRange,
                  .low = r.field<std::uint32_t>("low"),
                  .high = r.field<std::uint32_t>("high")};
      return r.finish(range);
    }
  }
}

}  // namespace murmurpad::json::testing
