// The shortcut list and trigger commands through the headless back end, on real settings files
// in a private HOME: what the pages get back and what the files hold afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "support/build_paths.hpp"
#include "support/headless_session.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class ShortcutCommands : public ::testing::Test {
 protected:
  // The files under home_ carry state from one call to the next, so a test that needs an earlier
  // change to be stored first makes a second call instead of adding to the first list of requests.
  HeadlessSession run(const std::vector<json>& requests) {
    return run_headless(kHeadlessProgram, requests);
  }
  // Takes the first answer given for the id. The result is a null value when there is no answer,
  // when the answer is an error, and also when the command succeeded with null. Tests of commands
  // that answer null therefore compare the whole answer line, and list tests check the size first,
  // which is 0 for null.
  json ok(const HeadlessSession& session, int id) {
    const auto found = session.by_id.find(id);
    if (found == session.by_id.end() || found->second.empty()) return json();
    return found->second.front().value("ok", json());
  }
  // A file that gives no content reads as an empty string, so a comparison with the expected text
  // fails plainly instead of throwing.
  std::string shortcuts_file() {
    return read_file(home_.data_dir() / "shortcuts.json").value_or("");
  }
  std::string trigger_file() {
    return read_file(home_.data_dir() / "trigger_settings.json").value_or("");
  }
  // Googletest builds a new fixture object for each test, so shortcuts and triggers stored by one
  // test are not seen by the next.
  TempHome home_;
};

// The three entries a first command finds when no shortcut file exists yet. The closing bracket is
// left off so that a test can append a further entry, which means this text is not valid JSON by
// itself. It is compared character by character, so the indentation and the order of the keys
// matter.
constexpr char kSeeded[] = R"js([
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
  })js";

TEST_F(ShortcutCommands, AddWritesTheSortedListWithTheNextOrder) {
  const HeadlessSession session = run({
      headless_request(1, "add_shortcut",
                       {{"keys", "Control+Super+R"}, {"mode", "Hold"}, {"action", "Record"}}),
  });
  const json list = ok(session, 1);
  ASSERT_EQ(list.size(), 4u) << session.answer_line(1);
  const std::string id = list[3]["id"].get<std::string>();
  // The new id differs on each run, so its shape is checked here and its value is then put into
  // the expected file text. The shape is a version 4 UUID in lower case: the third group starts
  // with 4 and the fourth with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(
      id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << id;
  const std::string added = std::string(kSeeded) + R"js(,
  {
    "id": ")js" + id + R"js(",
    "keys": "Control+Super+R",
    "mode": "Hold",
    "action": "Record",
    "enabled": true,
    "is_default": false,
    "order": 3,
    "style_mode": {
      "type": "auto"
    }
  }
])js";
  // The seeded entries hold orders 0, 1 and 2, so the added one gets 3 and stands last. Comparing
  // text instead of parsed JSON also pins the layout of the file.
  EXPECT_EQ(shortcuts_file(), added);

  // The first request repeats keys that are now in the file. The second uses free keys, so its
  // unknown mode is the one reason left to refuse it. Neither may change a character of the file.
  const HeadlessSession refused = run({
      headless_request(2, "add_shortcut",
                       {{"keys", "Control+Super+R"}, {"mode", "Hold"}, {"action", "Record"}}),
      headless_request(3, "add_shortcut",
                       {{"keys", "Control+Super+X"}, {"mode", "Fast"}, {"action", "Record"}}),
  });
  EXPECT_EQ(shortcuts_file(), added);
  EXPECT_EQ(refused.answer_line(2), R"js({"id":2,"err":"Shortcut already exists"})js");
  EXPECT_EQ(refused.answer_line(3),
            R"js({"id":3,"err":"invalid args `mode` for command `add_shortcut`: unknown variant `Fast`, expected one of `Hold`, `Toggle`, `single_or_long`, `double_tap`"})js");
}

TEST_F(ShortcutCommands, EditsOfTheDefaultEntryAndKeyClashes) {
  // The requests build on each other's stored result: the mode set by the first is still expected
  // after the two later runs, so a refused request in between must not undo it.
  const HeadlessSession session = run({
      headless_request(1, "update_shortcut",
                       {{"id", "default-recording-shortcut"}, {"mode", "Hold"},
                        {"action", "Cancel"}}),
      headless_request(2, "update_shortcut_keys",
                       {{"id", "default-paste-previous-shortcut"},
                        {"keys", "control+option+SPACE"}}),
      headless_request(4, "remove_shortcut", {{"id", "default-recording-shortcut"}}),
      headless_request(5, "remove_shortcut", {{"id", "no-such-entry"}}),
      headless_request(6, "update_shortcut", {{"id", "no-such-entry"}}),
  });
  const json updated = ok(session, 1);
  ASSERT_TRUE(updated.is_array()) << session.answer_line(1);
  EXPECT_EQ(updated[0]["mode"], "Hold");
  // The request also asked for the action Cancel. The default recording entry takes the new mode
  // but keeps its action, and the command still succeeds.
  EXPECT_EQ(updated[0]["action"], "Record");
  // Keys are compared without regard to case: control+option+SPACE meets the default entry's
  // Control+Option+Space.
  EXPECT_EQ(session.answer_line(2), R"js({"id":2,"err":"Shortcut already exists"})js");
  EXPECT_EQ(session.answer_line(4),
            R"js({"id":4,"err":"Cannot delete the default recording shortcut"})js");
  // Removing an unknown id is no error and answers with the unchanged list of three, while
  // updating an unknown id is refused.
  EXPECT_EQ(ok(session, 5).size(), 3u);
  EXPECT_EQ(session.answer_line(6), R"js({"id":6,"err":"Shortcut not found"})js");

  // Its own keys in another case are no clash; a removal keeps the others in their order.
  const HeadlessSession later = run({
      headless_request(3, "update_shortcut_keys",
                       {{"id", "default-recording-shortcut"}, {"keys", "control+option+space"}}),
  });
  // The new spelling is stored as it was sent, not turned back into the capitals of the old one.
  EXPECT_EQ(ok(later, 3)[0]["keys"], "control+option+space");
  const HeadlessSession removed = run({
      headless_request(7, "remove_shortcut", {{"id", "default-paste-previous-shortcut"}}),
  });
  const json last = ok(removed, 7);
  ASSERT_EQ(last.size(), 2u) << removed.answer_line(7);
  EXPECT_EQ(last[0]["id"], "default-recording-shortcut");
  EXPECT_EQ(last[0]["mode"], "Hold");
  EXPECT_EQ(last[1]["id"], "default-mouse-middle-shortcut");
  // Both sides are parsed, so this compares values and the order of the entries, not the layout of
  // the text.
  EXPECT_EQ(json::parse(shortcuts_file()), last);
}

// Both commands of an overlapping pair read, change and write the list in turn.
TEST_F(ShortcutCommands, OverlappingAddsBothSurvive) {
  // Six adds with different keys, F1 to F6, go into one session, so none can be refused as a
  // duplicate and a missing entry can only mean a lost write.
  std::vector<json> requests;
  for (int i = 0; i < 6; ++i) {
    requests.push_back(headless_request(i, "add_shortcut",
                                        {{"keys", "Control+Super+F" + std::to_string(i + 1)},
                                         {"mode", "Toggle"},
                                         {"action", "Record"}}));
  }
  requests.push_back(headless_request(9, "get_shortcuts"));
  const HeadlessSession session = run(requests);
  const json stored = json::parse(shortcuts_file());
  ASSERT_EQ(stored.size(), 9u);
  // Three seeded entries and six added ones must carry 0 to 8 in file order. Two adds that had
  // read the same list would give a repeated order or fewer than nine entries. Which add received
  // which number is left open.
  std::vector<std::uint32_t> orders;
  for (const json& entry : stored) orders.push_back(entry["order"].get<std::uint32_t>());
  EXPECT_EQ(orders, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(ShortcutCommands, RecordingShortcutFlag) {
  const HeadlessSession session = run({
      headless_request(1, "set_recording_shortcut", {{"isRecording", true}}),
      headless_request(2, "set_recording_shortcut", {{"isRecording", "yes"}}),
  });
  EXPECT_EQ(session.answer_line(1), R"js({"id":1,"ok":null})js");
  // The text "yes" is not converted to a boolean; it is refused while the arguments are decoded,
  // and the error names the argument and the command.
  EXPECT_EQ(session.answer_line(2),
            R"js({"id":2,"err":"invalid args `isRecording` for command `set_recording_shortcut`: invalid type: string \"yes\", expected a boolean"})js");
}

TEST_F(ShortcutCommands, TriggerDescriptorLists) {
  const HeadlessSession session = run({headless_request(1, "get_available_trigger_sources"),
                                       headless_request(2, "get_available_trigger_behaviors")});
  const json sources = ok(session, 1);
  ASSERT_EQ(sources.size(), 21u);
  // The raw line is used because parsing into json sorts the keys. Only the text shows the order
  // in which they are sent, and that icons are written as they are instead of as escapes.
  const std::string line = session.answer_line(1);
  EXPECT_TRUE(line.starts_with(
      R"js({"id":1,"ok":[{"id":"fn","label":"Fn/Globe","icon":"🌐","description":"Press Fn/Globe key (macOS only)","requires_input_listener":true},)js"))
      << line;
  EXPECT_EQ(sources[3]["icon"], "🖱️");
  EXPECT_EQ(sources[5]["icon"], "^→");
  EXPECT_TRUE(line.ends_with(
      R"js(,{"id":"standard_shortcut","label":"Keyboard Shortcut","icon":"⌨️","description":"Custom keyboard combination","requires_input_listener":false}]})js"))
      << line;
  // Stops before the last entry, the keyboard shortcut, which needs no input listener. Writing i +
  // 1 < size keeps the unsigned arithmetic from wrapping on an empty list.
  for (std::size_t i = 0; i + 1 < sources.size(); ++i) {
    EXPECT_TRUE(sources[i]["requires_input_listener"].get<bool>()) << i;
    EXPECT_NE(sources[i]["id"], "caps_lock");
  }
  EXPECT_EQ(session.answer_line(2),
            R"js({"id":2,"ok":[{"id":"toggle","label":"Toggle","description":"Click to start, click again to stop"},{"id":"hold","label":"Hold","description":"Hold to record, release to stop"},{"id":"double_tap","label":"Double Tap","description":"Double tap to start, double tap to stop"},{"id":"single_or_long","label":"Single or Long","description":"Tap to toggle, hold to keep recording"},{"id":"toggle_or_hold","label":"Toggle or Hold","description":"Short press toggles, long press holds"}]})js");
}

// The file expected after enabling fn with hold. The request gives only the source and the
// behavior; the action and both thresholds are filled in by the command.
constexpr char kFnHold[] = R"js({
  "triggers": [
    {
      "source": "fn",
      "behavior": "hold",
      "enabled": true,
      "action": "Record"
    }
  ],
  "double_tap_threshold_ms": 320,
  "hold_threshold_ms": 500
})js";

TEST_F(ShortcutCommands, EnableTriggerOnAMissingOrInvalidFile) {
  run({headless_request(1, "enable_trigger", {{"sourceId", "fn"}, {"behaviorId", "hold"}})});
  EXPECT_EQ(trigger_file(), kFnHold);

  // An unreadable document must not block the command: the result is the same as with no file, and
  // the damaged content is set aside under another name.
  write_file(home_.data_dir() / "trigger_settings.json", "{not json");
  run({headless_request(1, "enable_trigger", {{"sourceId", "fn"}, {"behaviorId", "hold"}})});
  EXPECT_EQ(trigger_file(), kFnHold);
  // The end of that name is not fixed, so the directory is searched for the known beginning.
  bool kept = false;
  for (const auto& item : fs::directory_iterator(home_.data_dir())) {
    kept = kept || item.path().filename().string().starts_with("trigger_settings.json.invalid-");
  }
  EXPECT_TRUE(kept);
}

TEST_F(ShortcutCommands, ChangingTriggerCommandsLogInsideTheirSpan) {
  const HeadlessSession session = run({
      headless_request(1, "enable_trigger", {{"sourceId", "fn"}, {"behaviorId", "hold"}}),
      headless_request(2, "disable_trigger", {{"sourceId", "fn"}}),
      headless_request(3, "save_trigger_settings",
                       {{"settings",
                         {{"triggers", json::array()},
                          {"double_tap_threshold_ms", 300},
                          {"hold_threshold_ms", 500}}}}),
  });
  // The last request is asserted first, with the error stream shown on failure, since the log
  // lines below mean little if the save was refused.
  ASSERT_EQ(session.answer_line(3), R"js({"id":3,"ok":null})js") << session.stderr_text;
  // The span comes before the target on a console line.
  for (const char* line : {
           "enable_trigger: murmurpad_speech::modules::commands::trigger_commands: Enabled trigger: "
           "fn with behavior: hold",
           "disable_trigger: murmurpad_speech::modules::commands::trigger_commands: Disabled "
           "trigger: fn",
           "save_trigger_settings: murmurpad_speech::modules::commands::trigger_commands: Saved "
           "trigger settings: 0 triggers enabled",
       }) {
    EXPECT_NE(session.stderr_text.find(line), std::string::npos) << line;
  }
}

TEST_F(ShortcutCommands, TriggerErrorsComeInTheirOrder) {
  // The checks run in the order source, behavior, shortcut text. Request 1 has both ids wrong and
  // reports the source; request 2 has a known source and reports the behavior, as Hold with a
  // capital does not match the id hold; request 3 has both right and lacks the text.
  const HeadlessSession first = run({
      headless_request(1, "enable_trigger", {{"sourceId", "caps_lock"}, {"behaviorId", "Hold"}}),
      headless_request(2, "enable_trigger", {{"sourceId", "fn"}, {"behaviorId", "Hold"}}),
      headless_request(3, "enable_trigger",
                       {{"sourceId", "standard_shortcut"}, {"behaviorId", "hold"}}),
      headless_request(4, "disable_trigger", {{"sourceId", "right_option"}}),
  });
  EXPECT_EQ(first.answer_line(1), R"js({"id":1,"err":"Unknown trigger source: caps_lock"})js");
  EXPECT_EQ(first.answer_line(2), R"js({"id":2,"err":"Unknown trigger behavior: Hold"})js");
  EXPECT_EQ(first.answer_line(3),
            R"js({"id":3,"err":"Shortcut string required for standard_shortcut"})js");
  // The three refused requests left no trigger behind. Disabling a source that was not stored adds
  // it as a disabled entry with a behavior and an action the request did not give. The ordered
  // type keeps the key order of the file, which the plain one would sort.
  EXPECT_EQ(nlohmann::ordered_json::parse(trigger_file())["triggers"].dump(),
            R"js([{"source":"right_option","behavior":"toggle_or_hold","enabled":false,"action":"Record"}])js");

  // A file that cannot be read at all comes before the source.
  fs::remove(home_.data_dir() / "trigger_settings.json");
  // A directory in place of the file exists but cannot be read as one. The file has to be removed
  // first, because a directory cannot be created over it. The request has the same wrong ids as
  // request 1 above, so the changed error shows that reading comes first.
  fs::create_directories(home_.data_dir() / "trigger_settings.json");
  const HeadlessSession unreadable = run({headless_request(
      1, "enable_trigger", {{"sourceId", "caps_lock"}, {"behaviorId", "Hold"}})});
  EXPECT_TRUE(unreadable.answer_line(1).starts_with(
      R"js({"id":1,"err":"Failed to read trigger settings file: )js"))
      << unreadable.answer_line(1);
}

TEST_F(ShortcutCommands, SaveTriggerSettingsDecoding) {
  // Builds complete arguments in which the triggers and the hold threshold vary, so each refused
  // request that uses it has a single wrong value.
  auto settings = [](json triggers, json hold) {
    return json{{"settings",
                 {{"triggers", std::move(triggers)}, {"double_tap_threshold_ms", 0},
                  {"hold_threshold_ms", std::move(hold)}}}};
  };
  const json foo = json::array({{{"source", "right_shift"}, {"behavior", "hold"},
                                 {"enabled", true}, {"action", "Foo"}}});
  const json null_action = json::array({{{"source", "right_shift"}, {"behavior", "hold"},
                                         {"enabled", true}, {"action", nullptr}}});
  // Request 1 carries the largest unsigned 64-bit number, 2^64 - 1, which neither a signed integer
  // nor a double could hold exactly.
  const HeadlessSession session = run({
      headless_request(1, "save_trigger_settings", settings(foo, 18446744073709551615ULL)),
      headless_request(2, "save_trigger_settings", settings(null_action, 500)),
      headless_request(3, "save_trigger_settings", settings(json::array(), 1.5)),
      headless_request(4, "save_trigger_settings", settings(json::array(), -1)),
      headless_request(5, "save_trigger_settings",
                       {{"settings", {{"triggers", json::array()}, {"double_tap_threshold_ms", 1}}}}),
  });
  EXPECT_EQ(session.answer_line(1), R"js({"id":1,"ok":null})js");
  const json stored = json::parse(trigger_file());
  // The unknown action Foo is accepted and stored as Record, whereas a null action is refused
  // below.
  EXPECT_EQ(stored["triggers"][0]["action"], "Record");
  EXPECT_EQ(stored["double_tap_threshold_ms"], 0);
  EXPECT_EQ(stored["hold_threshold_ms"].get<std::uint64_t>(), 18446744073709551615ULL);
  // In turn: a null action, a fractional threshold, a negative one, and settings without
  // hold_threshold_ms. Only the beginning of each error is compared. The stored values checked
  // above come from request 1, so none of these four replaced them.
  for (int id : {2, 3, 4, 5}) {
    EXPECT_TRUE(session.answer_line(id).starts_with(
        "{\"id\":" + std::to_string(id) +
        R"js(,"err":"invalid args `settings` for command `save_trigger_settings`: )js"))
        << session.answer_line(id);
  }
  // The enormous threshold is harmless to the commands that read it back.
  const HeadlessSession again = run({headless_request(1, "get_trigger_settings")});
  EXPECT_EQ(ok(again, 1)["hold_threshold_ms"].get<std::uint64_t>(), 18446744073709551615ULL);
}

TEST_F(ShortcutCommands, InputListenerAvailabilityWithoutAnXServer) {
  // Both variables must be gone before the session starts, or a desktop running the tests could
  // change the answer. The command still succeeds, and the need for an X11 session is told in the
  // message instead of in an error.
  ScopedEnv no_display("DISPLAY", std::nullopt);
  ScopedEnv no_wayland("WAYLAND_DISPLAY", std::nullopt);
  const HeadlessSession session = run({headless_request(1, "check_rdev_availability")});
  EXPECT_EQ(session.answer_line(1),
            R"js({"id":1,"ok":{"available":true,"permission_required":true,"permission_name":"Accessibility","message":"Special triggers need an X11 session with the XTest and XInput2 extensions"}})js");
}

}  // namespace
}  // namespace murmurpad::testing
