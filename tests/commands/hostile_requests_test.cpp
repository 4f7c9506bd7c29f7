// Requests a hostile page or caller could send, through the headless driver: every one is
// answered with an error and the process stays up to answer the next.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "commands/argument_spec.hpp"
#include "commands/command_table.hpp"
#include "json/bounded_parse.hpp"
#include "support/build_paths.hpp"
#include "support/headless_session.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::commands::hostile {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Session = murmurpad::testing::HeadlessSession;

// Sends the headless driver oversized, deeply nested and otherwise malformed arguments and checks
// the error each one gets. The tests hand their requests, or raw lines, to run_then_probe, which
// adds a final plain request; error_of then picks out the error for an id, and expect_alive checks
// the answer to that last request. Where a request could have left something on disk, the test
// also looks into the temporary home or asks a second driver.
json request(int id, std::string name, json args) {
  return murmurpad::testing::headless_request(id, std::move(name), std::move(args));
}

// The requests (ids 1..n) and, last, get_platform under id 1000, which only a live process
// answers.
Session run_then_probe(std::vector<json> requests, const std::string& raw_lines = "") {
  // Id 1000 lies well above the ids the tests number from 1, so the probe's answer cannot be
  // mistaken for one of theirs.
  requests.push_back(request(1000, "get_platform", json::object()));
  return murmurpad::testing::run_headless(murmurpad::testing::kHeadlessProgram, requests,
                                          raw_lines);
}

// The error text of request `id`, or what was answered instead.
std::string error_of(const Session& session, int id) {
  // Nothing here fails the test: a missing or successful answer comes back as text in angle
  // brackets, which no expected error matches and which shows up in the failure message.
  const auto found = session.by_id.find(id);
  if (found == session.by_id.end()) return "<no answer>";
  const json& answer = found->second.front();
  if (!answer.contains("err")) return "<not an error: " + answer.dump() + ">";
  // An error that is no string is returned as its JSON text, since reading it as a string would
  // throw.
  return answer["err"].is_string() ? answer["err"].get<std::string>() : answer["err"].dump();
}

void expect_alive(const Session& session) {
  // The driver's error output is printed on failure, as it may tell why the process ended.
  EXPECT_EQ(session.answer_line(1000), R"({"id":1000,"ok":"linux"})") << session.stderr_text;
}

class HostileRequests : public ::testing::Test {
 protected:
  murmurpad::testing::TempHome home_;
};

TEST_F(HostileRequests, ProviderIdsTooLongForAFileNameAreRefusedBeforeAnyFile) {
  // 300 characters exceed both the limit of 64 and the 255 bytes that common Linux file systems
  // allow for a name, so an id that got past the check would fail later with a file error instead.
  const std::string id(300, 'a');
  const std::vector<json> requests = {
      request(1, "save_ai_polishing_test_tps", {{"provider", id}, {"model", "m"}, {"avgTps", 1.5}}),
      request(2, "add_ai_polishing_custom_model", {{"provider", id}, {"model", "m"}}),
      request(3, "add_ai_polishing_custom_endpoint",
              {{"provider", id}, {"endpoint", "https://example.com/v1"}}),
      request(4, "save_ai_polishing_provider_settings",
              {{"provider", id},
               {"endpoint", "https://example.com/v1"},
               {"model", "m"},
               {"apiKey", "k"}}),
      request(5, "delete_ai_polishing_custom_model", {{"provider", id}, {"model", "m"}}),
  };
  const Session session = run_then_probe(requests);
  for (int i = 1; i <= 5; ++i) {
    // Searched for within the answer, so a command may put its own words around the message.
    EXPECT_NE(error_of(session, i)
                  .find("Invalid AI polishing provider id: 300 characters, at most 64 are allowed"),
              std::string::npos)
        << error_of(session, i);
  }
  expect_alive(session);
  std::error_code ignored;
  // With an error code the iterator of a missing directory is simply empty instead of throwing, so
  // a data directory that was never created passes.
  for (const auto& entry : fs::recursive_directory_iterator(home_.data_dir(), ignored)) {
    // Four letters are enough to find a file named after a shortened id too.
    EXPECT_EQ(entry.path().filename().string().find("aaaa"), std::string::npos) << entry.path();
  }
}

TEST_F(HostileRequests, ALockFileThatCannotBeCreatedIsAnErrorAnswer) {
  // A directory where the lock file belongs: opening it fails as it would in a read-only
  // settings directory (which the test user, root, could still write).
  fs::create_directories(home_.data_dir() / "ai_polishing" / "groq.json.lock");
  const std::vector<json> requests = {
      request(1, "save_ai_polishing_test_tps",
              {{"provider", "groq"}, {"model", "m"}, {"avgTps", 2}}),
      request(2, "add_ai_polishing_custom_model", {{"provider", "groq"}, {"model", "m"}}),
  };
  const Session session = run_then_probe(requests);
  for (int i = 1; i <= 2; ++i) {
    // "Is a directory" is the system's text for the failed open, so the answer has to pass on the
    // cause and not only the failure.
    EXPECT_NE(error_of(session, i).find("Failed to create file lock: Is a directory"),
              std::string::npos)
        << error_of(session, i);
  }
  expect_alive(session);
}

TEST_F(HostileRequests, ArgumentsNestedThousandsOfLevelsDeepAreRefused) {
  // As many closing as opening brackets, so the text is valid JSON and can be refused only for its
  // depth.
  const std::string deep_array = std::string(5'000, '[') + std::string(5'000, ']');
  std::string deep_object;
  for (int i = 0; i < 5'000; ++i) deep_object += R"({"a":)";
  // The result is {"a":{"a": and so on, 5,000 levels deep around a single 1.
  deep_object += "1" + std::string(5'000, '}');
  // Each command is paired with the name of an argument, so the deep value arrives under that key.
  const std::vector<std::pair<std::string, std::string>> commands = {
      {"save_style", "style"},
      {"save_trigger_settings", "settings"},
      {"save_history_settings", "settings"},
      {"save_note_text", "note"},
      {"migrate_local_notes", "notes"},
      {"convert_to_srt", "result"},
      {"resolve_style", "styleMode"},
      {"clear_default_style", "typeId"},
  };
  std::string lines;
  int id = 1;
  for (const auto& [name, key] : commands) {
    // std::as_const gives both pointers the same type, without which the braced list would not
    // compile. Eight commands with two shapes each take the ids 1 to 16.
    for (const std::string* deep : {&deep_array, &std::as_const(deep_object)}) {
      lines += R"({"id":)" + std::to_string(id++) + R"(,"cmd":")" + name + R"(","args":{")" + key +
               R"(":)" + *deep + "}}\n";
    }
  }
  // Deep where no argument is read, and in the request's id.
  lines += R"({"id":)" + std::to_string(id++) + R"(,"cmd":"get_platform","args":{"x":)" +
           deep_array + "}}\n";
  // Here the id itself is what is too deep, so the answer has no id and is looked for by its text
  // below.
  lines += R"({"cmd":"get_platform","id":)" + deep_array + "}\n";
  const Session session = run_then_probe({}, lines);
  // After the get_platform line with id 17 the counter stands at 18, one past the last id sent.
  for (int i = 1; i < id; ++i)
    EXPECT_EQ(error_of(session, i), murmurpad::json::kTooDeepRequest) << i;
  bool deep_id_answered = false;
  for (const std::string& line : session.lines) {
    deep_id_answered =
        deep_id_answered ||
        line == R"({"err":")" + std::string(murmurpad::json::kTooDeepRequest) + R"("})";
  }
  EXPECT_TRUE(deep_id_answered);
  expect_alive(session);

  // Within the limit a record is read as before and answered by its command.
  const std::string shallow = std::string(100, '[') + std::string(100, ']');
  // 100 levels are still an error, because such a list is no style, but the message comes from the
  // check of the argument and not from the depth limit.
  const Session read =
      run_then_probe({}, R"({"id":1,"cmd":"save_style","args":{"style":)" + shallow + "}}\n");
  EXPECT_NE(error_of(read, 1), murmurpad::json::kTooDeepRequest);
  EXPECT_NE(error_of(read, 1).find("invalid args `style`"), std::string::npos) << error_of(read, 1);
  expect_alive(read);
}

// Every command with a path argument, the path holding a NUL character: none runs.
TEST_F(HostileRequests, PathsWithANulCharacterAreRefusedByEveryCommand) {
  // The length 3 is needed, as a string built from the literal alone would end at the NUL and hold
  // just "a".
  const std::string nul_path = (home_.path() / std::string("a\0b", 3)).string();
  std::vector<json> requests;
  std::vector<std::string> names;
  // Going through the command table means that a command added with a path argument is tested
  // without a change here.
  for (const CommandSpec& command : command_table()) {
    const CommandRow* row = find_command(command.name);
    bool has_path = false;
    json args = json::object();
    for (const ArgSpec& arg : row->args) {
      const std::string key(arg.key);
      if (arg.type == "path") {
        args[key] = nul_path;
      } else if (arg.type == "path[]") {
        args[key] = json::array({nul_path});
      } else if (arg.kind == ArgKind::kText) {
        // Text arguments get a value so that a missing one is not reported before the path is
        // looked at.
        args[key] = "x";
      }
      has_path = has_path || arg.type.starts_with("path");
    }
    if (!has_path) continue;
    names.emplace_back(command.name);
    // The name is appended first, so the ids start at 1 and names[i] belongs to id i + 1.
    requests.push_back(request(static_cast<int>(names.size()), names.back(), args));
  }
  // Without a lower bound the test would pass with nothing checked if no argument type matched any
  // more.
  ASSERT_GE(names.size(), 12u);
  const Session session = run_then_probe(requests);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string error = error_of(session, static_cast<int>(i + 1));
    // Only the end is compared, because the text before it differs with the argument and the
    // command.
    EXPECT_TRUE(error.ends_with("`: path contains a NUL character")) << names[i] << ": " << error;
  }
  expect_alive(session);
  // A path cut off at its NUL would name this file, so its absence shows that no command went on
  // with the shortened path.
  EXPECT_FALSE(fs::exists(home_.path() / "a"));
}

TEST_F(HostileRequests, DiscoveredAppsNeedAnAbsoluteProcessPathOfBoundedLength) {
  // The slash and a million letters make the 1000001 bytes that the expected error names.
  const std::string too_long = "/" + std::string(1'000'000, 'x');
  // In request 2 the length 12 counts the ten characters of /usr/bin/a, the NUL and the b.
  const std::vector<json> requests = {
      request(1, "register_discovered_app",
              {{"appName", "A"}, {"processPath", "../../etc/passwd"}}),
      request(2, "register_discovered_app",
              {{"appName", "A"}, {"processPath", std::string("/usr/bin/a\0b", 12)}}),
      request(3, "register_discovered_app", {{"appName", "A"}, {"processPath", too_long}}),
      request(4, "register_discovered_app", {{"appName", "A"}, {"processPath", "editor"}}),
      request(5, "register_discovered_app",
              {{"appName", "Editor"}, {"processPath", "/usr/bin/editor"}}),
  };
  const Session session = run_then_probe(requests);
  EXPECT_EQ(error_of(session, 1), "Invalid process path: not an absolute path: ../../etc/passwd");
  // This one fails while the arguments are read, hence the "invalid args" wording; the other three
  // get past that and are refused for the path's form or length.
  EXPECT_EQ(error_of(session, 2),
            "invalid args `processPath` for command `register_discovered_app`: path contains a "
            "NUL character");
  EXPECT_EQ(error_of(session, 3), "Invalid process path: 1000001 bytes, at most 4096 are allowed");
  EXPECT_EQ(error_of(session, 4), "Invalid process path: not an absolute path: editor");
  expect_alive(session);
  // Only the valid one was recorded. Listed by a driver of its own once the first has ended:
  // requests in flight together run concurrently, so a listing sent beside the registrations
  // may read the file before the valid one is written.
  const Session listing = murmurpad::testing::run_headless_command(
      murmurpad::testing::kHeadlessProgram, "get_discovered_apps");
  ASSERT_TRUE(listing.by_id.contains(1)) << listing.stderr_text;
  const json listed = listing.by_id.at(1).front()["ok"];
  ASSERT_EQ(listed.size(), 1u) << listed;
  EXPECT_EQ(listed[0]["id"], "/usr/bin/editor");
}

}  // namespace
}  // namespace murmurpad::commands::hostile
