// The headless driver as a child process: requests in on standard input, answers out as lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "front_end_command_names.hpp"
#include "support/build_paths.hpp"
#include "support/headless_session.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::commands {
namespace {

using nlohmann::json;

using Session = murmurpad::testing::HeadlessSession;

// Runs the headless driver as a child process on a batch of request lines and checks its output,
// both by request id and as exact text. The two helpers fix the program and the form of a request;
// the session that comes back holds the output lines in order and the answers grouped by id. One
// test sends every front-end command, one compares whole answer lines, and one feeds in lines that
// are no valid requests.
Session run_headless(const std::vector<json>& requests, const std::string& extra_input = "") {
  return murmurpad::testing::run_headless(murmurpad::testing::kHeadlessProgram, requests,
                                          extra_input);
}

json request(int id, std::string name, json args = json::object()) {
  return murmurpad::testing::headless_request(id, std::move(name), std::move(args));
}

class Headless : public ::testing::Test {
 protected:
  // No test reads this member; it is here so that the driver runs against a temporary home for as
  // long as the test lasts.
  murmurpad::testing::TempHome home_;
};

TEST_F(Headless, AnswersEveryCommandExactlyOnce) {
  std::vector<json> requests;
  // The id is the command's index in the list, which lets a failure below name the command. No
  // arguments are sent, so a command that needs some answers with an error, and that counts as its
  // answer.
  for (std::size_t i = 0; i < testing::kFrontEndCommands.size(); ++i) {
    requests.push_back(request(static_cast<int>(i), std::string(testing::kFrontEndCommands[i])));
  }
  const Session session = run_headless(requests);
  // Commands that really run (the recording commands) also print their events.
  std::size_t answers = 0;
  for (const std::string& line : session.lines) {
    if (!line.starts_with("{\"event\":")) ++answers;
  }
  // The total also catches answers that carry no id or an unexpected one, which the check of each
  // id below would miss.
  EXPECT_EQ(answers, requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const auto found = session.by_id.find(static_cast<int>(i));
    // This must be a fatal check, as the iterator is dereferenced on the next line.
    ASSERT_NE(found, session.by_id.end()) << testing::kFrontEndCommands[i] << " was not answered";
    EXPECT_EQ(found->second.size(), 1u) << testing::kFrontEndCommands[i];
  }
  // The applications are the tests' own (tests/support/xdg_data), the machine's are never read:
  // the presets found among them are Telegram, Visual Studio Code (a work and a coding preset) and
  // Thunderbird, whose icons, SVG files among them, the driver converts.
  const auto icons = std::ranges::find(testing::kFrontEndCommands, "init_app_icons");
  // The position found here doubles as the request's id, so the command must be in the list.
  ASSERT_NE(icons, testing::kFrontEndCommands.end());
  EXPECT_EQ(session.answer_line(static_cast<int>(icons - testing::kFrontEndCommands.begin())),
            "{\"id\":" + std::to_string(icons - testing::kFrontEndCommands.begin()) +
                R"(,"ok":{"loading":false,"loaded_count":4,"total_count":142}})");
}

TEST_F(Headless, ArgumentFailuresAndAnswersAsThePagesSeeThem) {
  struct Case {
    json line;
    std::string expected;  // the whole output line after the id
  };
  // The ids must differ from case to case, because each expected line is built from its own id.
  const Case cases[] = {
      {request(1, "get_platform", {{"x", 1}}), R"("ok":"linux")"},
      {request(2, "get_text_scale_factor"), R"("ok":1.0)"},
      {request(3, "is_debug_build", json::array()), R"("ok":false)"},
      {request(4, "bubble_log"),
       R"("err":"invalid args `message` for command `bubble_log`: command bubble_log missing required key message")"},
      {request(5, "get_provider_saved_model"),
       R"("err":"invalid args `provider` for command `get_provider_saved_model`: command get_provider_saved_model missing required key provider")"},
      {request(6, "save_model", {{"model", nullptr}}),
       R"("err":"invalid args `model` for command `save_model`: invalid type: unit value, expected a string")"},
      {request(7, "save_model", {{"model", 5}}),
       R"("err":"invalid args `model` for command `save_model`: invalid type: integer `5`, expected a string")"},
      {json{{"id", 8}, {"cmd", "save_model"}, {"bytes", {1, 2}}},
       R"("err":"invalid args `model` for command `save_model`: command save_model expected a value for key model but the IPC call used a bytes payload")"},
      {json{{"id", 9}, {"cmd", "get_platform"}, {"bytes", {1, 2}}}, R"("ok":"linux")"},
      {request(10, "save_boolean_setting", {{"settingName", "x"}, {"value", "true"}}),
       R"("err":"invalid args `value` for command `save_boolean_setting`: invalid type: string \"true\", expected a boolean")"},
      {request(11, "save_ai_polishing_model", {{"model", " "}}),
       R"("err":"Model name cannot be empty")"},
      {request(12, "open_windows_tray_settings"),
       R"("err":"This feature is only available on Windows")"},
      {request(13, "get_platform "), R"("err":"Command get_platform  not found")"},
      {request(14, "GET_PLATFORM"), R"("err":"Command GET_PLATFORM not found")"},
      {request(15, ""), R"("err":"Command  not found")"},
      {request(16, "tab\there\nline\x01\x1f"),
       R"("err":"Command tab\there\nline\u0001\u001f not found")"},
      {request(17, "听写 ✅"), "\"err\":\"Command 听写 ✅ not found\""},
      {request(18, R"({"a": [1, "b\"]})"), R"("err":"Command {\"a\": [1, \"b\\\"]} not found")"},
  };
  std::vector<json> lines;
  for (const Case& c : cases) lines.push_back(c.line);
  const Session session = run_headless(lines);
  for (const Case& c : cases) {
    const int id = c.line["id"].get<int>();
    // Case 2 becomes {"id":2,"ok":1.0}. Comparing text instead of parsed JSON also fixes the order
    // of the keys, the escaping, and that the number is written 1.0 and not 1.
    const std::string expected = "{\"id\":" + std::to_string(id) + "," + c.expected + "}";
    bool seen = false;
    // The whole output is searched for each case, so the answers may come in any order.
    for (const std::string& line : session.lines) seen = seen || line == expected;
    EXPECT_TRUE(seen) << "missing " << expected;
  }
  // One line for each case and no more, so a case added here must be a command that prints no
  // events.
  EXPECT_EQ(session.lines.size(), std::size(cases));
}

TEST_F(Headless, RefusesLinesThatAreNoRequests) {
  // The raw input has five lines but only four of them are answered: the blank one after "not
  // json" is passed over without an error.
  const Session session = run_headless({request(1, "get_platform")},
                                       "not json\n\n[1]\n{\"id\":2}\n{\"id\":3,\"cmd\":"
                                       "\"get_platform\",\"bytes\":5}\n");
  // The first two answers carry no id because their lines hold none that could be read, while the
  // objects with ids 2 and 3 are refused under their own ids.
  const std::vector<std::string> expected = {
      R"({"err":"Request line is not a JSON object"})",
      R"({"err":"Request line is not a JSON object"})",
      R"({"id":2,"err":"Request line has no text under \"cmd\""})",
      R"({"id":3,"err":"Request line has no list under \"bytes\""})",
      R"({"id":1,"ok":"linux"})",
  };
  // Order counts in this comparison: the four refusals come first and the answer to the valid
  // request last.
  EXPECT_EQ(session.lines, expected);
}

}  // namespace
}  // namespace murmurpad::commands
