/*
 * Pins down the JSON form of shortcut lists in both directions. Writing is compared byte for byte,
 * and written lists must parse back to equal ones. Reading is lenient about absent members,
 * unknown members and unknown action names, but strict about types, ranges, modes and null. One
 * bad record fails the whole list, and the error text with its position is part of what is
 * checked.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/shortcuts.hpp"
#include "core/shortcuts_file.hpp"

namespace murmurpad::core {
namespace {

// The text is compared exactly, so the two-space indent, the order of the members and the lack of
// a final line break all matter.
constexpr std::string_view kDefaultsFile = R"([
  {
    "id": "default-recording-shortcut",
    "keys": "Control+Option+Space",
    "mode": "single_or_long",
    "action": "Record",
    "enabled": true,
    "is_default": true,
    "order": 0,
    "style_mode": {
      "type": "auto"
    }
  },
  {
    "id": "default-paste-previous-shortcut",
    "keys": "Control+Command+V",
    "mode": "single_or_long",
    "action": "PastePrevious",
    "enabled": true,
    "is_default": false,
    "order": 1,
    "style_mode": {
      "type": "auto"
    }
  },
  {
    "id": "default-mouse-middle-shortcut",
    "keys": "MouseMiddle",
    "mode": "single_or_long",
    "action": "RecordWithEnter",
    "enabled": true,
    "is_default": false,
    "order": 2,
    "style_mode": {
      "type": "auto"
    }
  }
])";

// Wraps the record in brackets because parse_shortcuts takes only a list. On failure it records
// the error and returns a default ShortcutConfig, so the calling test goes on. The streamed
// list.error() is evaluated only when the expectation fails, as it must not be called on a list
// that parsed.
ShortcutConfig parse_one(std::string_view record) {
  auto list = parse_shortcuts("[" + std::string(record) + "]");
  EXPECT_TRUE(list.has_value()) << record << ": " << list.error();
  return list && list->size() == 1 ? list->front() : ShortcutConfig{};
}

TEST(ShortcutsJson, WritesTheDefaultsByteForByte) {
  EXPECT_EQ(serialize_shortcuts(default_shortcuts()), kDefaultsFile);
  EXPECT_EQ(serialize_shortcuts({}), "[]");
  EXPECT_EQ(parse_shortcuts(kDefaultsFile).value(), default_shortcuts());
}

TEST(ShortcutsJson, WritesEntriesInTheGivenOrderWithEveryMember) {
  // The first entry leaves out action and enabled to show that their defaults are still written.
  // The ids run from b to a, so sorting by id would be noticed. The quotes in the style id must be
  // escaped, while é stays as it is.
  std::vector<ShortcutConfig> list = {
      {.id = "b",
       .keys = "F5",
       .mode = ShortcutMode::DoubleTap,
       .order = 7,
       .style_mode = StyleMode::specific("mail \"formal\"")},
      {.id = "a",
       .keys = "Control+é",
       .mode = ShortcutMode::Hold,
       .action = TriggerAction::Enter,
       .enabled = true,
       .order = kUnplacedShortcutOrder,
       .style_mode = StyleMode::none()},
  };
  EXPECT_EQ(serialize_shortcuts(list), R"([
  {
    "id": "b",
    "keys": "F5",
    "mode": "double_tap",
    "action": "Record",
    "enabled": false,
    "is_default": false,
    "order": 7,
    "style_mode": {
      "type": "specific",
      "style_id": "mail \"formal\""
    }
  },
  {
    "id": "a",
    "keys": "Control+é",
    "mode": "Hold",
    "action": "Enter",
    "enabled": true,
    "is_default": false,
    "order": 4294967295,
    "style_mode": {
      "type": "none"
    }
  }
])");
  EXPECT_EQ(parse_shortcuts(serialize_shortcuts(list)).value(), list);
}

TEST(ShortcutsJson, MissingMembersTakeTheirDefaults) {
  // Absent members equal those of a ShortcutConfig built with only keys set. This includes
  // enabled, so a record that does not mention it loads as disabled.
  const ShortcutConfig keys_only = parse_one(R"({"keys": "F8"})");
  EXPECT_EQ(keys_only, (ShortcutConfig{.keys = "F8"}));
  EXPECT_EQ(keys_only.mode, ShortcutMode::SingleOrLong);
  EXPECT_EQ(keys_only.style_mode, StyleMode::automatic());
  EXPECT_EQ(serialize_shortcut(keys_only).dump(),
            R"({"id":"","keys":"F8","mode":"single_or_long","action":"Record","enabled":false,)"
            R"("is_default":false,"order":0,"style_mode":{"type":"auto"}})");
}

TEST(ShortcutsJson, AcceptsThePositionalFormAndToleratesUnknownMembers) {
  // An array gives the values in the order in which members are written: the false is is_default,
  // the 3 is order.
  EXPECT_EQ(parse_one(R"(["x", "F1", "Toggle", "Cancel", true, false, 3, {"type": "none"}])"),
            (ShortcutConfig{.id = "x",
                            .keys = "F1",
                            .mode = ShortcutMode::Toggle,
                            .action = TriggerAction::Cancel,
                            .enabled = true,
                            .order = 3,
                            .style_mode = StyleMode::none()}));
  // A shorter array is accepted too, and the members after its last value keep their defaults.
  EXPECT_EQ(parse_one(R"(["x", "F1", "Hold"])"),
            (ShortcutConfig{.id = "x", .keys = "F1", .mode = ShortcutMode::Hold}));
  // 4294967295 is the largest order that fits in 32 bits and is still accepted; one more is
  // refused in the error cases below.
  EXPECT_EQ(parse_one(R"({"order": 4294967295, "extra": [1, {"a": null}], "keys": "F2"})"),
            (ShortcutConfig{.keys = "F2", .order = kUnplacedShortcutOrder}));
  // Other members of a style mode are ignored, and dropped on the next write.
  EXPECT_EQ(parse_one(R"({"style_mode": {"style_id": 5, "type": "auto"}})").style_mode,
            StyleMode::automatic());
  // The type stands before style_id here and after it in the previous case, so its position does
  // not matter.
  EXPECT_EQ(parse_one(R"({"style_mode": {"type": "specific", "style_id": "s1"}})").style_mode,
            StyleMode::specific("s1"));
  // The parser allows white space around the list.
  EXPECT_EQ(parse_shortcuts(" \n[]\n ").value(), std::vector<ShortcutConfig>());
}

TEST(ShortcutsJson, UnknownActionNamesReadAsRecord) {
  // Names are matched with case, so "pasteprevious" falls back to Record instead of PastePrevious.
  // Only strings get this fallback: a number as action is an error, and so is an unknown mode.
  const std::vector<std::pair<std::string, TriggerAction>> cases = {
      {R"("RecordWithEnter")", TriggerAction::RecordWithEnter},
      {R"("ExecuteInstruction")", TriggerAction::ExecuteInstruction},
      {R"("PastePrevious")", TriggerAction::PastePrevious},
      {R"("pasteprevious")", TriggerAction::Record},
      {R"("")", TriggerAction::Record},
      {R"("Launch")", TriggerAction::Record},
  };
  for (const auto& [action, expected] : cases) {
    // The action strings carry their own JSON quotes and are inserted into the record unchanged.
    EXPECT_EQ(parse_one(R"({"action": )" + action + "}").action, expected) << action;
  }
}

TEST(ShortcutsJson, OneBadRecordMakesTheWholeListUnreadable) {
  // Columns count from 1 and mostly point at the last character of the offending token. In the
  // first case the second "keys" fills columns 16 to 21, hence 21. A missing member is noticed
  // only at the closing brace, so {} as style_mode in columns 17 and 18 gives 18. An order of 1.0
  // is refused although its value is whole.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"([{"keys": "a", "keys": "b"}])", "duplicate field `keys` at line 1 column 21"},
      {R"([{"enabled": "true"}])",
       "invalid type: string \"true\", expected a boolean at line 1 column 19"},
      {R"([{"order": -1}])", "invalid value: integer `-1`, expected u32 at line 1 column 13"},
      {R"([{"order": 4294967296}])",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 21"},
      {R"([{"order": 1.0}])",
       "invalid type: floating point `1.0`, expected u32 at line 1 column 14"},
      {R"([{"mode": "hold"}])",
       "unknown variant `hold`, expected one of `Hold`, `Toggle`, "
       "`single_or_long`, `double_tap` "
       "at line 1 column 16"},
      {R"([{"action": 5}])", "invalid type: integer `5`, expected a string at line 1 column 13"},
      {R"([{"style_mode": {}}])", "missing field `type` at line 1 column 18"},
      {R"([{"style_mode": {"type": "Auto"}}])",
       "unknown variant `Auto`, expected one of `none`, `auto`, `specific` at "
       "line 1 column 31"},
      {R"([{"style_mode": {"type": "specific"}}])", "missing field `style_id` at line 1 column 36"},
      {R"([{"style_mode": "auto"}])",
       "invalid type: string \"auto\", expected internally tagged enum "
       "StyleMode at line 1 column 22"},
      {R"([{"keys": "F1"}, 5])",
       "invalid type: integer `5`, expected struct "
       "ShortcutConfig at line 1 column 18"},
      {R"({"keys": "F1"})", "invalid type: map, expected a sequence at line 1 column 0"},
      {"[] x", "trailing characters at line 1 column 4"},
      {"[{", "EOF while parsing an object at line 1 column 2"},
  };
  for (const auto& [text, message] : cases) {
    auto list = parse_shortcuts(text);
    // This has to stop the test, because error() may not be called on a list that parsed. A wrong
    // message only marks the case as failed, and the loop goes on.
    ASSERT_FALSE(list.has_value()) << text;
    EXPECT_EQ(list.error(), message) << text;
  }
}

TEST(ShortcutsJson, NullIsNotAMissingMember) {
  // Leaving one of these members out gives its default, but writing null for it is an error. For
  // action this also means that null is not treated as an unknown name.
  for (const char* member : {"id", "keys", "mode", "action", "enabled", "order", "style_mode"}) {
    const std::string text = std::string(R"([{")") + member + R"(": null}])";
    EXPECT_FALSE(parse_shortcuts(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace murmurpad::core
