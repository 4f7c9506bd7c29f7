// Saves of one store sent back to back take effect in the order sent: after a burst of saves of
// one value the last one is what is stored, while bursts of other stores run in between.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/build_paths.hpp"
#include "support/headless_session.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::commands {
namespace {

using murmurpad::testing::headless_request;
using nlohmann::json;

// Sends bursts of interleaved saves to seven stores through one driver process, then reads every
// store back through another and compares it with the last value sent. Each row of the table
// describes one store by functions of a number n: how to save value n, how to read the store, how
// to pick the value out of the answer, and what it should then be. The same loop can therefore
// serve all of them, and a new store needs only a new row.
struct Store {
  const char* name;
  // The save request of value `n`.
  std::function<json(int id, int n)> save;
  // The request that reads the value back, and the value `n` as it reads.
  json read;
  // Must yield the same JSON form that expected builds, as the two are compared directly.
  std::function<json(const json& answer)> stored;
  std::function<json(int n)> expected;
};

// A missing, repeated or failed answer comes back as a value that differs from the expected one,
// so the comparison fails and prints it.
json ok_of(const murmurpad::testing::HeadlessSession& session, int id) {
  const auto found = session.by_id.find(id);
  if (found == session.by_id.end() || found->second.size() != 1) return "no single answer";
  return found->second.front().contains("ok") ? found->second.front()["ok"] : found->second.front();
}

TEST(OrderedSaves, TheLastOfABurstOfSavesIsStoredForEveryStore) {
  const murmurpad::testing::TempHome home;
  const std::string& program = murmurpad::testing::kHeadlessProgram;
  // save_style takes a whole style, so an existing one is fetched first and only its name is
  // changed in each save.
  const json styles = ok_of(murmurpad::testing::run_headless_command(program, "get_all_styles"), 1);
  ASSERT_TRUE(styles.is_array() && !styles.empty()) << styles;
  const json style = styles.front();
  const std::string style_id = style["id"];

  const std::vector<Store> stores = {
      {"vocabulary",
       [](int id, int n) {
         return headless_request(id, "save_vocabulary",
                                 {{"vocabulary", "word" + std::to_string(n)}});
       },
       headless_request(0, "get_vocabulary"), [](const json& a) { return a; },
       [](int n) { return json("word" + std::to_string(n)); }},
      {"text replacements",
       [](int id, int n) {
         return headless_request(id, "save_text_replacements",
                                 {{"replacements", {"a" + std::to_string(n) + " -> b"}}});
       },
       headless_request(0, "get_text_replacements"), [](const json& a) { return a; },
       [](int n) { return json::array({"a" + std::to_string(n) + " -> b"}); }},
      {"boolean setting",
       [](int id, int n) {
         // Odd numbers save true and even ones false, so neighbouring saves always differ.
         return headless_request(id, "save_boolean_setting",
                                 {{"settingName", "punctuation_master"}, {"value", n % 2 == 1}});
       },
       headless_request(0, "get_boolean_setting", {{"settingName", "punctuation_master"}}),
       [](const json& a) { return a; }, [](int n) { return json(n % 2 == 1); }},
      {"note",
       [](int id, int n) {
         return headless_request(
             id, "save_note_text",
             {{"note", {{"id", "n1"}, {"text", "text " + std::to_string(n)}, {"timestamp", 1}}}});
       },
       headless_request(0, "list_notes"),
       [](const json& a) {
         // An answer that is no list is treated as an empty one, and the null returned then
         // matches no expected text.
         for (const json& note : a.is_array() ? a : json::array()) {
           if (note.value("id", "") == "n1") return note["text"];
         }
         return json();
       },
       [](int n) { return json("text " + std::to_string(n)); }},
      {"style",
       [style](int id, int n) {
         // Works on a copy, so the captured style stays as it was read for the next save.
         json changed = style;
         changed["name"] = "name " + std::to_string(n);
         return headless_request(id, "save_style", {{"style", changed}});
       },
       headless_request(0, "get_all_styles"),
       [style_id](const json& a) {
         for (const json& s : a.is_array() ? a : json::array()) {
           if (s.value("id", "") == style_id) return s["name"];
         }
         return json();
       },
       [](int n) { return json("name " + std::to_string(n)); }},
      {"polishing prompt",
       [](int id, int n) {
         return headless_request(id, "save_ai_polishing_prompt",
                                 {{"prompt", "prompt " + std::to_string(n)}});
       },
       headless_request(0, "get_ai_polishing_settings"),
       [](const json& a) { return a.is_object() ? a["prompt"] : a; },
       [](int n) { return json("prompt " + std::to_string(n)); }},
      {"history settings",
       [](int id, int n) {
         // Only max_records varies: n = 49 saves 149, which is also what the read must give.
         return headless_request(
             id, "save_history_settings",
             {{"settings", {{"retention_days", 30}, {"max_records", 100 + n}}}});
       },
       headless_request(0, "get_history_settings"),
       [](const json& a) { return a.is_object() ? a["max_records"] : a; },
       [](int n) { return json(100 + n); }},
  };

  constexpr int kSaves = 50;
  for (int round = 0; round < 3; ++round) {
    // Each round ends on another value, so a round that left the store as it was fails too.
    const int last = kSaves - 1 + round;
    // n runs from round to last, 50 values in each round: 0 to 49, then 1 to 50, then 2 to 51. The
    // boolean therefore ends on true, false and true.
    std::vector<json> saves;
    int id = 1;
    for (int n = round; n <= last; ++n) {
      // The stores take turns within each n, so two saves of one store have the six others between
      // them: vocabulary gets the ids 1, 8, 15 and so on.
      for (const Store& store : stores) saves.push_back(store.save(id++, n));
    }
    const auto saved = murmurpad::testing::run_headless(program, saves);
    // The counter stands one past the last id, which is 350 for 50 saves of seven stores.
    for (int answered = 1; answered < id; ++answered) {
      // Fatal, because at() on the next line would throw for an id without an answer.
      ASSERT_EQ(saved.by_id.count(answered), 1u) << "save " << answered << " unanswered";
      EXPECT_TRUE(saved.by_id.at(answered).front().contains("ok"))
          << saved.by_id.at(answered).front();
    }
    std::vector<json> reads;
    for (std::size_t i = 0; i < stores.size(); ++i) {
      json read = stores[i].read;
      // The rows hold their read requests with id 0; each gets its own id here, the store's index
      // plus one.
      read["id"] = static_cast<int>(i) + 1;
      reads.push_back(read);
    }
    // A new process does the reading, so the values come from what was stored and not from the
    // memory of the driver that saved them.
    const auto read = murmurpad::testing::run_headless(program, reads);
    for (std::size_t i = 0; i < stores.size(); ++i) {
      EXPECT_EQ(stores[i].stored(ok_of(read, static_cast<int>(i) + 1)), stores[i].expected(last))
          << stores[i].name << " in round " << round;
    }
  }
}

}  // namespace
}  // namespace murmurpad::commands
