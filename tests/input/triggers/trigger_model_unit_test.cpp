// The trigger vocabulary: source identifiers, names, the upsert and the Caps Lock shortcut test.
#include <gtest/gtest.h>

#include "core/app_state.hpp"
#include "input/trigger_model.hpp"

namespace murmurpad::input {
namespace {

using K = TriggerSourceKind;

// Checks the trigger model through direct calls and holds three things fixed: the exact text each
// source parses from or prints as, the rules for equal sources, and what the upsert does to a
// list. Each test builds its own values, so the tests share no state and can run in any order. The
// last one also needs an application state, because the current shortcut is read from there.
TEST(TriggerModel, ParsesSourceIdentifiersExactly) {
  EXPECT_EQ(parse_trigger_source("right_option"), TriggerSource(K::RightOption));
  EXPECT_EQ(parse_trigger_source("control_shift"), TriggerSource(K::ControlShift));
  EXPECT_EQ(parse_trigger_source("mouse_x1"), TriggerSource(K::MouseX1));
  // The bare word is recognised but refused with its own message, since a shortcut source needs a
  // text that this form cannot carry.
  EXPECT_EQ(parse_trigger_source("standard_shortcut").error(),
            "Shortcut string required for standard_shortcut");
  // This parser refuses caps_lock, although the settings file reader accepts it as a source.
  EXPECT_EQ(parse_trigger_source("caps_lock").error(), "Unknown trigger source: caps_lock");
  EXPECT_EQ(parse_trigger_source("Option").error(), "Unknown trigger source: Option");
  // The input is neither trimmed nor case-folded, and the message echoes it as given, hence the
  // two spaces before "option".
  EXPECT_EQ(parse_trigger_source(" option").error(), "Unknown trigger source:  option");
}

TEST(TriggerModel, NamesSourcesForLogs) {
  EXPECT_EQ(log_name(TriggerSource(K::DoubleCommand)), "DoubleCommand");
  EXPECT_EQ(log_name(TriggerSource::standard_shortcut("Option+Tab")),
            "StandardShortcut(\"Option+Tab\")");
  EXPECT_EQ(json_name(K::MouseX2), "mouse_x2");
  EXPECT_EQ(json_name(TriggerBehavior::ToggleOrHold), "toggle_or_hold");
  EXPECT_EQ(log_name(TriggerBehavior::SingleOrLong), "SingleOrLong");
}

TEST(TriggerModel, ShortcutSourcesAreEqualOnlyWithTheSameText) {
  EXPECT_EQ(TriggerSource::standard_shortcut("A"), TriggerSource::standard_shortcut("A"));
  EXPECT_NE(TriggerSource::standard_shortcut("A"), TriggerSource::standard_shortcut("a"));
  // An empty shortcut is still a shortcut source, so it differs from a plain modifier.
  EXPECT_NE(TriggerSource::standard_shortcut(""), TriggerSource(K::Option));
}

TEST(TriggerModel, UpsertTurnsTheFirstEntryOnInPlaceOrAppends) {
  std::vector<TriggerConfig> triggers = {
      {.source = K::Option, .behavior = TriggerBehavior::Toggle, .enabled = false},
      {.source = TriggerSource::standard_shortcut("A"), .behavior = TriggerBehavior::Hold},
      {.source = K::Option, .behavior = TriggerBehavior::Hold, .enabled = false}};
  // Two entries share this source. Only index 0 is rewritten and switched on; index 2 stays off
  // and the size stays 3.
  upsert_trigger(triggers, K::Option, TriggerBehavior::DoubleTap, TriggerAction::Cancel);
  ASSERT_EQ(triggers.size(), 3u);
  EXPECT_EQ(triggers[0], (TriggerConfig{.source = K::Option,
                                        .behavior = TriggerBehavior::DoubleTap,
                                        .enabled = true,
                                        .action = TriggerAction::Cancel}));
  EXPECT_FALSE(triggers[2].enabled);
  // No entry has the text "B", and "A" does not match it, so a fourth entry is appended, already
  // enabled.
  upsert_trigger(triggers, TriggerSource::standard_shortcut("B"), TriggerBehavior::Toggle,
                 TriggerAction::Record);
  ASSERT_EQ(triggers.size(), 4u);
  EXPECT_EQ(triggers[3].source, TriggerSource::standard_shortcut("B"));
  EXPECT_TRUE(triggers[3].enabled);
}

TEST(TriggerModel, TellsCapsLockShortcuts) {
  EXPECT_TRUE(is_capslock_shortcut("Shift+Caps Lock"));
  EXPECT_TRUE(is_capslock_shortcut("CAPS_LOCK"));
  EXPECT_TRUE(is_capslock_shortcut("capslock"));
  // Caps Lock counts as the final key, not as the modifier of another one.
  EXPECT_FALSE(is_capslock_shortcut("CapsLock+A"));
  // Passing false drops the underscore spelling, while the spelling with a space still counts on
  // the next line.
  EXPECT_FALSE(is_capslock_shortcut("CAPS_LOCK", false));
  EXPECT_TRUE(is_capslock_shortcut("Shift+Caps Lock", false));
  EXPECT_TRUE(is_capslock_source(K::CapsLock));
  EXPECT_TRUE(is_capslock_source(TriggerSource::standard_shortcut("Control+CapsLock")));
  EXPECT_FALSE(is_capslock_source(K::Fn));
}

TEST(TriggerModel, CurrentShortcutFallsBackToTheDefaultRecordingShortcut) {
  core::AppState state = core::create_app_state(nullptr);
  EXPECT_EQ(get_current_shortcut_or_default(state), "Control+Option+Space");
  // An empty stored shortcut is treated like one that was never set.
  state.legacy_recording_shortcut->set(std::string());
  EXPECT_EQ(get_current_shortcut_or_default(state), "Control+Option+Space");
  state.legacy_recording_shortcut->set(std::string("Control+Space"));
  EXPECT_EQ(get_current_shortcut_or_default(state), "Control+Space");
}

}  // namespace
}  // namespace murmurpad::input
