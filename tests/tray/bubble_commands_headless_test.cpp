// The bubble's commands through the headless back end on a fresh HOME: what a freshly loaded
// bubble page reads back, the pushes of live text and level as the page receives them, and the
// answers of the window commands when no bubble window exists.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/build_paths.hpp"
#include "support/headless_session.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::tray {
namespace {

using nlohmann::json;

// Builds one request for the headless program. Without arguments it sends an empty object, which
// is how the cases for missing keys are made.
json request(int id, std::string name, json args = json::object()) {
  return testing::headless_request(id, std::move(name), std::move(args));
}

// Collects the payloads of one kind of event in the order of the output lines. The prefix test
// skips the answers, which start with the id, before anything is parsed; it relies on "event"
// being the first key, written without spaces.
std::vector<json> events_named(const testing::HeadlessSession& session, std::string_view name) {
  std::vector<json> found;
  for (const std::string& line : session.lines) {
    if (!line.starts_with("{\"event\":")) continue;
    json parsed = json::parse(line);
    if (parsed["event"] == name) found.push_back(parsed["payload"]);
  }
  return found;
}

class BubbleCommands : public ::testing::Test {
 protected:
  // Created before each test's body and so before the program is started, which gives each test
  // its own empty HOME.
  testing::TempHome home;
};

TEST_F(BubbleCommands, AnswersWithoutABubbleWindow) {
  struct Case {
    json line;
    std::string expected;  // the answer line after the id
  };
  // The cases for the window size show the order of the checks: a height of 0 or -1, or a width of
  // 0, is refused as such, and only valid sizes get as far as the missing window. The width may be
  // left out. Content bounds, by contrast, accept even a negative width. For the polish rejection,
  // a missing and a null session both mean none and give false, while a malformed one is an error.
  const Case cases[] = {
      {request(1, "get_bubble_bootstrap_state"),
       R"("ok":{"is_recording":false,"transcription_text":null,"is_transcription_final":true,)"
       R"("active_session_id":null,"phase":"ready"})"},
      {request(2, "update_bubble_window_size", {{"height", 0}}),
       R"("err":"Invalid bubble dimensions")"},
      {request(3, "update_bubble_window_size", {{"height", -1}}),
       R"("err":"Invalid bubble dimensions")"},
      {request(4, "update_bubble_window_size", {{"height", 200}, {"width", 0}}),
       R"("err":"Invalid bubble dimensions")"},
      {request(5, "update_bubble_window_size", {{"height", 200}}),
       R"("err":"Bubble window not found")"},
      {request(6, "show_floating_bubble"),
       R"("err":"Bubble window not found - check startup initialization")"},
      {request(7, "update_bubble_content_bounds", {{"width", -5}, {"height", 0}}), R"("ok":null)"},
      {request(8, "set_bubble_click_through"),
       R"("err":"invalid args `enabled` for command `set_bubble_click_through`: command )"
       R"(set_bubble_click_through missing required key enabled")"},
      {request(9, "set_bubble_click_through", {{"enabled", true}}),
       R"("err":"Bubble window not found")"},
      {request(10, "set_bubble_opacity", {{"opacity", 0.5}, {"durationMs", 150}}), R"("ok":null)"},
      {request(11, "send_transcription_to_bubble",
               {{"text", "x"}, {"isFinal", true}, {"displayInBubble", true}, {"sessionId", 5}}),
       R"("err":"invalid args `sessionId` for command `send_transcription_to_bubble`: )"
       R"(invalid type: integer `5`, expected a UUID string")"},
      {request(12, "get_pending_output"),
       R"("ok":{"hasPending":false,"sessionId":null,"text":null,"reason":null})"},
      {request(13, "copy_text_to_clipboard", {{"text", ""}}), R"("err":"No app handle available")"},
      {request(14, "copy_pending_output"), R"("ok":false)"},
      {request(15, "retry_pending_output"), R"("ok":false)"},
      {request(16, "dismiss_pending_output"), R"("ok":null)"},
      {request(17, "accept_polish_rejection", {{"sessionId", "123"}}),
       R"("err":"invalid args `sessionId` for command `accept_polish_rejection`: invalid )"
       R"(length: expected 32 hexadecimal digits or 36 characters with hyphens, found 3 )"
       R"(characters")"},
      {request(18, "accept_polish_rejection"), R"("ok":false)"},
      {request(19, "reject_polish_rejection", {{"sessionId", nullptr}}), R"("ok":false)"},
  };
  // All the requests go to one run of the program, so each needs its own id: the answers are
  // looked up by it.
  std::vector<json> requests;
  for (const Case& c : cases) requests.push_back(c.line);
  const testing::HeadlessSession session =
      testing::run_headless(murmurpad::testing::kHeadlessProgram, requests);
  for (const Case& c : cases) {
    const int id = c.line["id"];
    // The whole line is compared as text, so the order of the keys and the exact wording of the
    // errors are part of what is checked. The start of the program's error output is added on
    // failure.
    EXPECT_EQ(session.answer_line(id), "{\"id\":" + std::to_string(id) + "," + c.expected + "}")
        << session.stderr_text.substr(0, 2000);
  }
  // The one request for live text had a bad session id, and a request refused for its arguments
  // must not push anything to the page.
  EXPECT_TRUE(events_named(session, "transcription-update").empty());
}

TEST_F(BubbleCommands, LiveTextAndLevelReachThePageAsEvents) {
  const json base = {{"text", "hello"}, {"isFinal", false}, {"displayInBubble", true}};
  json upper = base;
  // This id, the urn form and the braced form below are three spellings of the same UUID. All must
  // reach the page in lower case with hyphens.
  upper["sessionId"] = "6F1C2A3B4C5D4E6F8A9B0C1D2E3F4A5B";
  // Metadata given as an object may leave fields out, which arrive as null, and may hold unknown
  // ones such as "extra", which are ignored.
  upper["meta"] = {{"model", "m1"}, {"extra", 5}};
  json listed = base;
  listed["sessionId"] = "urn:uuid:6f1c2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b";
  // The same metadata as a list, read by position: the first item becomes the provider, the third
  // the lines and the fourth the error.
  listed["meta"] = json::array({"groq", nullptr, json::array({"a", "b"}), "boom"});
  json braced = base;
  braced["sessionId"] = "{6f1c2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b}";
  json wrong = base;
  wrong["sessionId"] = "abc";
  json hyphens = base;
  // The length is right, 36 characters, but the first hyphen comes one place late (groups of 9 and
  // 3 instead of 8 and 4), so counting characters alone would not catch it.
  hyphens["sessionId"] = "6f1c2a3b4-c5d-4e6f-8a9b-0c1d2e3f4a5b";
  json bad_meta = base;
  bad_meta["sessionId"] = "6f1c2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b";
  // The session id is valid here, so the error must name meta and not sessionId.
  bad_meta["meta"] = {{"lines", "not a list"}};
  const testing::HeadlessSession session =
      testing::run_headless(murmurpad::testing::kHeadlessProgram,
                            {request(1, "send_transcription_to_bubble", upper),
                             request(2, "send_transcription_to_bubble", listed),
                             request(3, "send_transcription_to_bubble", braced),
                             request(4, "send_transcription_to_bubble", wrong),
                             request(5, "send_transcription_to_bubble", hyphens),
                             request(6, "send_transcription_to_bubble", bad_meta),
                             request(7, "send_audio_level_to_bubble", {{"level", 0.25}}),
                             request(8, "send_audio_level_to_bubble", {{"level", 1e39}})});
  for (int id : {1, 2, 3, 7, 8}) {
    EXPECT_EQ(session.answer_line(id), "{\"id\":" + std::to_string(id) + ",\"ok\":null}");
  }
  for (int id : {4, 5, 6}) {
    EXPECT_TRUE(session.answer_line(id).find(
                    "\"err\":\"invalid args `" + std::string(id == 6 ? "meta" : "sessionId") +
                    "` for command `send_transcription_to_bubble`: ") != std::string::npos)
        << session.answer_line(id);
  }
  const std::vector<json> updates = events_named(session, "transcription-update");
  ASSERT_EQ(updates.size(), 3U);
  // Both start as null and are filled by what the updates contain, not by their order; the null
  // checks below fail if one was not found. The braced request matches neither, as it sent no
  // metadata.
  json first;
  json second;
  for (const json& update : updates) {
    EXPECT_EQ(update["session_id"], "6f1c2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b");
    // Each update has the same nine keys whether or not metadata was sent.
    EXPECT_EQ(update.size(), 9U) << update.dump();
    EXPECT_TRUE(update["timestamp"].is_number_unsigned());
    if (update["model"] == "m1") first = update;
    if (update["provider_id"] == "groq") second = update;
  }
  ASSERT_FALSE(first.is_null());
  EXPECT_EQ(first["provider_id"], nullptr);
  EXPECT_EQ(first["lines"], nullptr);
  EXPECT_EQ(first["error"], nullptr);
  EXPECT_EQ(first["is_final"], false);
  EXPECT_EQ(first["display_in_bubble"], true);
  ASSERT_FALSE(second.is_null());
  EXPECT_EQ(second["lines"], json::array({"a", "b"}));
  EXPECT_EQ(second["error"], "boom");
  const std::vector<json> levels = events_named(session, "audio-level");
  ASSERT_EQ(levels.size(), 2U);
  // 1e39 is beyond the range of a 32-bit float, so the level becomes infinite, and JSON, which has
  // no infinity, carries it as null. The command still answers ok. Sorting the texts makes the
  // check independent of the order in which the two levels arrive.
  std::vector<std::string> dumped{levels[0].dump(), levels[1].dump()};
  std::sort(dumped.begin(), dumped.end());
  EXPECT_EQ(dumped, (std::vector<std::string>{R"({"level":0.25})", R"({"level":null})"}));
}

}  // namespace
}  // namespace murmurpad::tray
