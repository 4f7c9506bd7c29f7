// The history commands through the headless back end, as the history page reaches them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "headless_fixture.hpp"
#include "support/headless_session.hpp"
#include "support/http_stand_in.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::history {
namespace {

using murmurpad::testing::read_file;
using murmurpad::testing::write_file;
using nlohmann::json;
namespace fs = std::filesystem;

// Commands go out under request id 1 and are answered by lines the session groups by id. answer()
// from the base class serves where the exact line matters, and ok() where the value inside it
// does.
class HistoryHeadless : public HeadlessHomeTest {
 protected:
  // Returns the value under "ok" of the first answer to request 1. An error answer and a command
  // that answers null both come back as null, so the check for the "ok" key is what tells them
  // apart. Without an answer the test fails here and null is returned, so the caller goes on
  // without reading past the end of the map.
  json ok(std::string name, json args = json::object()) {
    const murmurpad::testing::HeadlessSession session = run(name, std::move(args));
    const auto found = session.by_id.find(1);
    EXPECT_NE(found, session.by_id.end()) << name << ": " << session.stderr_text;
    if (found == session.by_id.end()) return nullptr;
    const json& line = found->second.front();
    EXPECT_TRUE(line.contains("ok")) << name << ": " << line.dump();
    return line.value("ok", json());
  }
  // Lists the week files by their extension, which leaves out the lock file that shares the
  // directory. Directory order is unspecified, so callers take the first element just where a
  // single week is expected.
  std::vector<fs::path> week_files() const {
    std::vector<fs::path> files;
    std::error_code ec;
    // With the error code a history directory that does not exist yet gives an empty range instead
    // of an exception, so tests can ask for week files before anything was saved.
    for (const auto& entry : fs::directory_iterator(home.data_dir() / "history", ec)) {
      if (entry.path().extension() == ".json") files.push_back(entry.path());
    }
    return files;
  }
  // A failed add also yields null from ok(), so the comparison alone would not notice it; the key
  // check inside ok() does.
  void add(const std::string& text) {
    EXPECT_EQ(ok("add_test_history_record",
                 {{"text", text}, {"durationMs", 10}, {"language", "en"}, {"model", "m"}}),
              json());
  }
};

TEST_F(HistoryHeadless, ARecordsWholeLifeThroughTheCommands) {
  // The whole line is compared, so the null answer is pinned too. The text mixes non-ASCII
  // letters, a line break and quotes, to follow the escaping through file, listing and export.
  EXPECT_EQ(
      answer(
          "add_test_history_record",
          {{"text", "Grüße\n\"ok\""}, {"durationMs", 1500}, {"language", "de"}, {"model", "m1"}}),
      R"({"id":1,"ok":null})");
  const std::vector<fs::path> weeks = week_files();
  ASSERT_EQ(weeks.size(), 1u);
  const std::string file = *read_file(weeks[0]);
  struct stat info {};
  ASSERT_EQ(::stat(weeks[0].c_str(), &info), 0);
  // Dictated text is private, so the week file must be readable and writable by its owner alone.
  // The mask drops the file type bits from the mode.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The file is the pretty form of exactly what the listing answers, member order included.
  const std::string listing = answer("get_history_records");
  const std::string prefix = R"({"id":1,"ok":)";
  ASSERT_TRUE(listing.starts_with(prefix)) << listing;
  // Cuts the prefix and the closing brace off the answer line, leaving the bare array.
  // ordered_json is needed here: plain json sorts its keys, and the comparison with the file would
  // then say nothing about member order.
  const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(
      listing.substr(prefix.size(), listing.size() - prefix.size() - 1));
  EXPECT_EQ(file, ordered.dump(2));
  ASSERT_EQ(ordered.size(), 1u);
  // Members that are null count too: a record is written with all its keys even when few of them
  // were set.
  EXPECT_EQ(ordered[0].size(), 25u);
  const json listed = json::parse(ordered.dump());
  EXPECT_NE(file.find("\"text\": \"Grüße\\n\\\"ok\\\"\""), std::string::npos) << file;
  EXPECT_NE(file.find("\"hotwords\": [],"), std::string::npos);
  EXPECT_NE(file.find("\"session_id\": null,"), std::string::npos);
  // The file ends with the bracket itself, with no line break after it.
  EXPECT_EQ(file.back(), ']');
  const std::string id = listed[0]["id"];

  // Without a polishing key the edit is saved all the same, with nothing learned.
  const murmurpad::testing::HeadlessSession edit =
      run("edit_history_record", {{"recordId", id}, {"editedText", "  Grüße, ok  "}});
  // The answer carries the updated record and two vocabulary lists. The edited text is stored
  // trimmed, and the text shown before the edit moves to user_edit_before_text with its line break
  // intact.
  const json edited = edit.by_id.at(1)[0]["ok"];
  EXPECT_EQ(edited["record"]["text"], "Grüße, ok");
  EXPECT_EQ(edited["record"]["user_edit_before_text"], "Grüße\n\"ok\"");
  EXPECT_EQ(edited["candidate_vocabulary"], json::array());
  EXPECT_EQ(edited["added_vocabulary"], json::array());
  // Counts the event lines of the edit session, so that an edit announced twice fails as surely as
  // one not announced.
  int events = 0;
  for (const std::string& line : edit.lines) {
    events += line.starts_with(R"({"event":"history_record_updated")") ? 1 : 0;
  }
  EXPECT_EQ(events, 1);

  EXPECT_EQ(ok("save_history_settings",
               {{"settings",
                 {{"retention_days", 30}, {"max_records", 1}, {"audio_retention_days", nullptr}}}}),
            json());
  // The request's json object sorts its keys and so sends audio_retention_days first; the order
  // expected in the file is therefore the program's own. The unset limit is written as null, not
  // left out.
  EXPECT_EQ(
      *read_file(home.data_dir() / "history_settings.json"),
      "{\n  \"retention_days\": 30,\n  \"max_records\": 1,\n  \"audio_retention_days\": null\n}");
  EXPECT_EQ(ok("get_history_settings"),
            json({{"retention_days", 30}, {"max_records", 1}, {"audio_retention_days", nullptr}}));

  // The export is a JSON string holding the document's text. With one week on disk it equals that
  // week's file byte for byte, and it can go back unchanged as jsonData.
  const json exported = ok("export_history_json");
  EXPECT_EQ(exported.get<std::string>(), *read_file(week_files()[0]));
  // The answer is 1 although the record is already there, and the listing still has one entry: the
  // count is of the records in the document, not of those added.
  EXPECT_EQ(ok("import_history_json", {{"jsonData", exported}}), 1);
  EXPECT_EQ(ok("get_history_records").size(), 1u);

  EXPECT_EQ(ok("delete_history_record", {{"recordId", id}}), true);
  // Deleting the last record of a week removes the week's file instead of leaving an empty list
  // behind.
  EXPECT_TRUE(week_files().empty());
  EXPECT_FALSE(fs::is_empty(home.data_dir() / "history"));  // the lock file stays
  // Deleting an id that is gone is no error: it answers false, where the first deletion answered
  // true.
  EXPECT_EQ(ok("delete_history_record", {{"recordId", id}}), false);
  EXPECT_EQ(ok("get_last_successful_record"), json());
  // An empty history reports its zero total and leaves out the other statistics, so a reader of
  // this answer must not count on them being present.
  EXPECT_EQ(ok("get_history_statistics"), json({{"total_records", 0}}));
}

TEST_F(HistoryHeadless, TextExportsInBothLayouts) {
  // The export looks for records before it makes the file: with an empty history it answers an
  // error and leaves no empty file at the target.
  EXPECT_EQ(answer("export_history_to_file",
                   {{"filePath", (home.path() / "none.md").string()}, {"format", "md"}}),
            R"({"id":1,"err":"No records to export"})");
  EXPECT_FALSE(fs::exists(home.path() / "none.md"));
  // The newer record comes first in the document while the exports list the oldest first. The 59.9
  // seconds show that the time is cut to the minute, giving 09:00 and not 09:01, and the blanks
  // around "second" must be trimmed.
  const std::string records =
      R"([{"id":"b","timestamp":"2025-01-07T09:00:59.9Z","text":" second\n"},)"
      R"({"id":"a","timestamp":"2025-01-06T08:30:00Z","text":"first"}])";
  // The records date from 2025, so an ordinary retention would let them age out. The value fits an
  // unsigned 32-bit number but is far more days than a 64-bit nanosecond count can hold, about
  // 106,751, so a cutoff worked out in nanoseconds would overflow.
  ASSERT_EQ(ok("save_history_settings",
               {{"settings", {{"retention_days", 4000000000u}, {"max_records", 10}}}}),
            json());
  EXPECT_EQ(ok("import_history_json", {{"jsonData", records}}), 2);
  const fs::path md = home.path() / "out" / "export.md";
  fs::create_directories(md.parent_path());
  // An existing target is replaced as a whole; none of this text may survive in the export.
  write_file(md, "an older export");
  EXPECT_EQ(ok("export_history_to_file", {{"filePath", md.string()}, {"format", "md"}}), 2);
  EXPECT_EQ(*read_file(md),
            "**2025-01-06 08:30**\n\nfirst\n\n---\n\n**2025-01-07 09:00**\n\nsecond");
  struct stat info {};
  ASSERT_EQ(::stat(md.c_str(), &info), 0);
  // The expected mode is 0644: an export is an ordinary document that others may read, unlike the
  // week files with their 0600.
  EXPECT_EQ(info.st_mode & 0777, 0666u & ~022u);
  // The format is matched by case: "MD" is not "md" and gives the plain layout, the trimmed texts
  // with a blank line between them and no times or rules.
  EXPECT_EQ(ok("export_history_to_file", {{"filePath", md.string()}, {"format", "MD"}}), 2);
  EXPECT_EQ(*read_file(md), "first\n\nsecond");
  // A directory that does not exist: the file cannot be made, the old export elsewhere is kept.
  const std::string missing =
      answer("export_history_to_file",
             {{"filePath", (home.path() / "nope" / "x.md").string()}, {"format", "md"}});
  EXPECT_NE(missing.find("Failed to create file: No such file or directory"), std::string::npos)
      << missing;

  // Importing the same records again adds none: the import goes by id.
  EXPECT_EQ(ok("import_history_json", {{"jsonData", records}}), 2);
  EXPECT_EQ(ok("get_history_records").size(), 2u);
  EXPECT_EQ(ok("delete_history_record", {{"recordId", "a"}}), true);
  EXPECT_EQ(ok("get_history_records").size(), 1u);
}

TEST_F(HistoryHeadless, ImportRefusesDocumentsThatAreNoRecordLists) {
  // Each document breaks one rule: an object instead of a list, text after the list, and a time
  // beyond either end of the kept range. 1969-12-28 is the Sunday before the week that holds 1
  // January 1970, so it misses the range by a single day.
  const struct {
    std::string data;
    std::string reason;
  } cases[] = {
      {R"({"id":"a"})", "invalid type: map"},
      {R"([{"id":"a"}] x)", "trailing characters"},
      {R"([{"id":"a","timestamp":"2200-01-01T00:00:00Z"}])", "outside the years 1970 to 2100"},
      {R"([{"id":"a","timestamp":"1969-12-28T00:00:00Z"}])", "outside the years 1970 to 2100"},
  };
  for (const auto& c : cases) {
    const std::string line = answer("import_history_json", {{"jsonData", c.data}});
    EXPECT_NE(line.find(R"("err":"Failed to parse JSON data: )"), std::string::npos) << line;
    EXPECT_NE(line.find(c.reason), std::string::npos) << line;
  }
  // Parsing comes before saving, so a refused document leaves no week file behind.
  EXPECT_TRUE(week_files().empty());
}

TEST_F(HistoryHeadless, ImportAddsByIdSoThatARetryMendsAndDuplicatesNothing) {
  ASSERT_EQ(ok("save_history_settings",
               {{"settings", {{"retention_days", 4000000000u}, {"max_records", 100}}}}),
            json());
  // Records a and b fall in week 2 of 2025 and c in week 3. The second a has another time and text
  // and falls in week 3, so a search for its id in its own week alone would miss the first one.
  const std::string document =
      R"([{"id":"a","timestamp":"2025-01-07T09:00:00Z","text":"one"},)"
      R"({"id":"b","timestamp":"2025-01-08T09:00:00Z","text":"two"},)"
      R"({"id":"c","timestamp":"2025-01-14T09:00:00Z","text":"three"},)"
      R"({"id":"a","timestamp":"2025-01-15T09:00:00Z","text":"one again"}])";
  // Pairs each id with its text to show which of the two a records was kept. The multiset matters:
  // a plain set would hide a record stored twice.
  const auto ids = [&] {
    std::multiset<std::string> found;
    for (const json& record : ok("get_history_records", {{"limit", 100}})) {
      found.insert(record.value("id", "") + "=" + record.value("text", ""));
    }
    return found;
  };
  const std::multiset<std::string> whole = {"a=one", "b=two", "c=three"};
  // All four entries count in the answer, though three are stored. For the repeated id the first
  // entry in the document wins.
  EXPECT_EQ(ok("import_history_json", {{"jsonData", document}}), 4);
  EXPECT_EQ(ids(), whole);
  EXPECT_EQ(ok("import_history_json", {{"jsonData", document}}), 4);
  EXPECT_EQ(ids(), whole);
  // An import cut short after its first week: the retry adds what is missing.
  fs::remove(home.data_dir() / "history" / "2025-W03.json");
  EXPECT_EQ(ok("import_history_json", {{"jsonData", document}}), 4);
  EXPECT_EQ(ids(), whole);
}

TEST_F(HistoryHeadless, FilesOutsideTheAudioDirectoryAreNeverTouched) {
  const fs::path outside = home.path() / "precious.wav";
  write_file(outside, "RIFFdata");
  const fs::path shared = home.data_dir() / "audio_history" / "shared.wav";
  write_file(shared, "RIFF");
  // The dates lie in the future, so no retention by age can drop the records during the test. Two
  // of them name the same audio file, which makes it shared.
  const json records = json::array({
      {{"id", "evil"}, {"timestamp", "2099-01-01T00:00:00Z"}, {"audio_path", outside.string()}},
      {{"id", "one"}, {"timestamp", "2099-01-02T00:00:00Z"}, {"audio_path", shared.string()}},
      {{"id", "two"}, {"timestamp", "2099-01-03T00:00:00Z"}, {"audio_path", shared.string()}},
  });
  // The path outside the audio directory does not stop the import: the record is kept as data, and
  // the path is judged when a command wants the file.
  EXPECT_EQ(ok("import_history_json", {{"jsonData", records.dump()}}), 3);

  // The file exists, yet the answer is the one for a file that does not, so the caller learns
  // nothing about paths outside the audio directory.
  const std::string read = answer("read_history_audio", {{"audioPath", outside.string()}});
  EXPECT_EQ(read, R"({"id":1,"err":"Failed to read audio file ')" + outside.string() +
                      R"(': No such file or directory"})");
  // Audio comes back as a list of byte values; 82, 73, 70, 70 are the letters RIFF.
  EXPECT_EQ(ok("read_history_audio", {{"audioPath", shared.string()}}), json({82, 73, 70, 70}));
  EXPECT_EQ(answer("export_history_audio",
                   {{"recordId", "evil"}, {"targetPath", (home.path() / "copy.wav").string()}}),
            R"({"id":1,"err":"Audio file not found at )" + outside.string() + R"("})");
  EXPECT_FALSE(fs::exists(home.path() / "copy.wav"));
  // Neither "a" nor "b" exists yet. The audio export makes the directories on the way to its
  // target, whereas the text export answers an error when its directory does not exist.
  const fs::path copy = home.path() / "a" / "b" / "copy.wav";
  EXPECT_EQ(ok("export_history_audio", {{"recordId", "one"}, {"targetPath", copy.string()}}),
            json());
  EXPECT_EQ(*read_file(copy), "RIFF");
  // Onto itself: the file stays whole.
  EXPECT_EQ(ok("export_history_audio", {{"recordId", "one"}, {"targetPath", shared.string()}}),
            json());
  EXPECT_EQ(*read_file(shared), "RIFF");

  // Deleting a record deletes its audio under two conditions: the file lies in the audio
  // directory, and no other record names it. The first deletion fails the one condition, the
  // second the other.
  EXPECT_EQ(ok("delete_history_record", {{"recordId", "evil"}}), true);
  EXPECT_EQ(ok("delete_history_record", {{"recordId", "one"}}), true);
  EXPECT_TRUE(fs::exists(shared)) << "record two still names it";
  EXPECT_TRUE(fs::exists(outside));
  // Brings back the two deleted records, so that clearing the history meets the outside path
  // again. Clearing removes the shared file, since no record is left to need it, and must still
  // spare the outside one.
  EXPECT_EQ(ok("import_history_json", {{"jsonData", records.dump()}}), 3);
  EXPECT_EQ(ok("clear_all_history"), json());
  EXPECT_TRUE(week_files().empty());
  EXPECT_EQ(*read_file(outside), "RIFFdata");
  EXPECT_FALSE(fs::exists(shared));
}

// The driver beside the application: each process reads a week, adds its record and writes the
// week back, and neither may write between the other's read and write.
TEST_F(HistoryHeadless, TwoProcessesAddingIntoOneWeekLoseNoRecord) {
  constexpr int kEach = 50;
  // The prefix makes the texts unique across both sessions, a1 to a50 and b1 to b50. The request
  // ids may repeat, since each session has its own answers.
  const auto adds = [](const std::string& who) {
    std::vector<json> requests;
    for (int id = 1; id <= kEach; ++id) {
      requests.push_back(murmurpad::testing::headless_request(id, "add_test_history_record",
                                                              {{"text", who + std::to_string(id)},
                                                               {"durationMs", 10},
                                                               {"language", "en"},
                                                               {"model", "m"}}));
    }
    return requests;
  };
  murmurpad::testing::HeadlessSession first;
  murmurpad::testing::HeadlessSession second;
  // The thread writes second and the main thread writes first, so the sessions run side by side
  // without sharing a variable. Nothing may read second before the join.
  std::thread other([&] {
    second = murmurpad::testing::run_headless(murmurpad::testing::kHeadlessProgram, adds("b"));
  });
  first = murmurpad::testing::run_headless(murmurpad::testing::kHeadlessProgram, adds("a"));
  other.join();
  // Each add must have been answered with success. Otherwise a refused request could not be told
  // from a record that was saved and then overwritten.
  for (const murmurpad::testing::HeadlessSession* session : {&first, &second}) {
    for (int id = 1; id <= kEach; ++id) {
      EXPECT_EQ(session->answer_line(id), "{\"id\":" + std::to_string(id) + ",\"ok\":null}");
    }
  }
  // A lost update shows up as fewer than 100 distinct texts. The limit is set well above that, so
  // that the listing itself cannot cut any off.
  std::set<std::string> texts;
  for (const json& record : ok("get_history_records", {{"limit", 1000}})) {
    texts.insert(record.value("text", ""));
  }
  EXPECT_EQ(texts.size(), 2u * kEach);
}

TEST_F(HistoryHeadless, StatisticsAndListingLimits) {
  add("one");
  add("two");
  // A limit of 0 means no records, not an unlimited listing.
  EXPECT_EQ(ok("get_history_records", {{"limit", 0}}), json::array());
  EXPECT_EQ(ok("get_history_records", {{"limit", 1}}).size(), 1u);
  const json stats = ok("get_history_statistics");
  EXPECT_EQ(stats["total_records"], 2);
  EXPECT_EQ(stats["total_duration_ms"], 20);
  EXPECT_EQ(stats["language_distribution"], json({{"en", 2}}));
  EXPECT_EQ(stats["model_distribution"], json({{"m", 2}}));
  // Two records made just now give 2, so this number counts records and not week files.
  EXPECT_EQ(stats["recent_week_count"], 2);
  const std::string bad = answer("get_history_records", {{"limit", -1}});
  EXPECT_NE(bad.find("invalid args `limit` for command `get_history_records`"), std::string::npos)
      << bad;
}

TEST_F(HistoryHeadless, PagesFollowOneAnotherAcrossWeeks) {
  // Five records over three weeks, imported out of order.
  const std::string records = R"([{"id":"c","timestamp":"2025-01-14T10:00:00Z","text":"c"},)"
                              R"({"id":"e","timestamp":"2025-01-21T10:00:00Z","text":"e"},)"
                              R"({"id":"a","timestamp":"2025-01-06T10:00:00Z","text":"a"},)"
                              R"({"id":"d","timestamp":"2025-01-15T10:00:00Z","text":"d"},)"
                              R"({"id":"b","timestamp":"2025-01-07T10:00:00Z","text":"b"}])";
  ASSERT_EQ(ok("save_history_settings",
               {{"settings", {{"retention_days", 4000000000u}, {"max_records", 100}}}}),
            json());
  ASSERT_EQ(ok("import_history_json", {{"jsonData", records}}), 5);
  const auto ids = [](const json& page) {
    std::string out;
    for (const json& record : page) out += record["id"].get<std::string>();
    return out;
  };
  struct PageCase {
    json args;
    std::string ids;
  };
  // An offset at or past the end gives an empty page, and the last page may be short. The two
  // cases with 18446744073709551615, the largest 64-bit value, guard the sum of offset and limit:
  // it would wrap to 1 in the first and to 0 in the second, which would lose the "dcba" expected
  // there.
  const std::vector<PageCase> cases = {
      {{{"limit", 2}}, "ed"},
      {{{"limit", 2}, {"offset", 0}}, "ed"},
      {{{"limit", 2}, {"offset", 2}}, "cb"},
      {{{"limit", 2}, {"offset", 4}}, "a"},
      {{{"limit", 2}, {"offset", 5}}, ""},
      {{{"limit", 0}, {"offset", 1}}, ""},
      {{{"offset", 3}}, "ba"},
      {{{"limit", 2}, {"offset", 18446744073709551615u}}, ""},
      {{{"limit", 18446744073709551615u}, {"offset", 1}}, "dcba"},
  };
  for (const PageCase& c : cases) {
    EXPECT_EQ(ids(ok("get_history_records", c.args)), c.ids) << c.args.dump();
  }
  // A negative offset is refused while the arguments are read, with the parameter named, instead
  // of turning into a huge unsigned number.
  const std::string bad = answer("get_history_records", {{"offset", -1}});
  EXPECT_NE(bad.find("invalid args `offset` for command `get_history_records`"), std::string::npos)
      << bad;
}

TEST_F(HistoryHeadless, PolishingCommandsOnARecordWithoutAPolish) {
  add("plain words");
  const std::string id = ok("get_history_records")[0]["id"];
  // Showing the polished text needs one to be stored. Going back to the original is allowed even
  // though it is already shown, and answers the unchanged record.
  EXPECT_EQ(answer("set_history_polish_state", {{"recordId", id}, {"usePolished", true}}),
            R"({"id":1,"err":"No AI-polished text stored for this record"})");
  EXPECT_EQ(ok("set_history_polish_state", {{"recordId", id}, {"usePolished", false}})["text"],
            "plain words");
  // No key file exists in this test, so the record is looked up before the key. The two commands
  // word an unknown id differently, and both wordings are pinned.
  EXPECT_EQ(answer("repolish_history_record", {{"recordId", "nope"}}),
            R"({"id":1,"err":"Record nope not found"})");
  EXPECT_EQ(answer("retranscribe_history_record", {{"recordId", id}}),
            R"({"id":1,"err":"History record has no audio file"})");
  EXPECT_EQ(answer("retranscribe_history_record", {{"recordId", "nope"}}),
            R"({"id":1,"err":"History record not found"})");
}

// A chat-completions reply of the Groq stand-in.
murmurpad::testing::StandInReply chat_reply(const std::string& content) {
  // The text sits at choices[0].message.content. json::array is spelled out so that choices is a
  // list even with its single element.
  const json body = {{"choices", json::array({{{"message", {{"content", content}}}}})}};
  return murmurpad::testing::StandInReply::json(body.dump());
}

// The closing quote is part of the search, so an event whose name merely begins with the given one
// is not counted.
std::size_t count_events(const murmurpad::testing::HeadlessSession& session,
                         const std::string& name) {
  std::size_t count = 0;
  for (const std::string& line : session.lines) {
    if (line.find("\"event\":\"" + name + "\"") != std::string::npos) ++count;
  }
  return count;
}

TEST_F(HistoryHeadless, RePolishingStoresTheProcessedReplyAndTheDisplayStateKeepsBothTexts) {
  murmurpad::testing::HttpStandIn groq;
  // The replies are served in order: the first re-polish gets the sentence, the second gets
  // nothing but blanks.
  groq.on("POST", "/openai/v1/chat/completions",
          std::vector<murmurpad::testing::StandInReply>{
              chat_reply("  the build passed on every machine today  "), chat_reply(" \n ")});
  murmurpad::testing::ScopedEnv url("MURMURPAD_GROQ_BASE_URL", groq.base_url());
  // Without a key in this file re-polishing stops with an API key error before any request is
  // made.
  write_file(home.data_dir() / "groq_api_key.txt", "gsk_" + std::string(52, 'k'));
  add("um the build passed on every machine today");
  const std::string id = ok("get_history_records")[0]["id"];

  // A style that no longer exists: the global settings polish, its id is stored all the same.
  const murmurpad::testing::HeadlessSession repolished =
      run("repolish_history_record", {{"recordId", id}, {"styleId", "gone_style"}});
  const json record = repolished.by_id.at(1).front().value("ok", json());
  ASSERT_TRUE(record.is_object()) << repolished.answer_line(1);
  // The reply is not stored raw: the blanks around it are trimmed, the first letter is raised and
  // a full stop is added. text and ai_polished_text both get the result, while original_text keeps
  // the dictated words.
  EXPECT_EQ(record["text"], "The build passed on every machine today.");
  EXPECT_EQ(record["ai_polished_text"], record["text"]);
  EXPECT_EQ(record["original_text"], "um the build passed on every machine today");
  EXPECT_EQ(record["is_ai_polished"], true);
  EXPECT_EQ(record["style_id"], "gone_style");
  EXPECT_EQ(count_events(repolished, "history_record_updated"), 1u);
  ASSERT_EQ(groq.requests().size(), 1u);
  // The instructions go first as the system message, and the last message is the original text
  // alone.
  const json body = json::parse(groq.requests()[0].body);
  EXPECT_EQ(body["messages"].back()["content"], "um the build passed on every machine today");
  EXPECT_EQ(body["messages"].front()["role"], "system");
  EXPECT_EQ(ok("get_history_records")[0], record);

  const std::string blank = answer("repolish_history_record", {{"recordId", id}});
  // The message says that AI polishing returned an empty result. It is compared as it stands, so a
  // translation of it has to change this line too.
  EXPECT_EQ(blank, R"({"id":1,"err":"AI润色返回空结果"})");
  EXPECT_EQ(ok("get_history_records")[0], record) << "a blank reply changes nothing";

  // Switching picks which stored text is shown and deletes neither. Switching back must therefore
  // give the very record that re-polishing answered, member for member.
  const json original = ok("set_history_polish_state", {{"recordId", id}, {"usePolished", false}});
  EXPECT_EQ(original["text"], "um the build passed on every machine today");
  EXPECT_EQ(original["is_ai_polished"], false);
  EXPECT_EQ(original["ai_polished_text"], "The build passed on every machine today.");
  const json polished = ok("set_history_polish_state", {{"recordId", id}, {"usePolished", true}});
  EXPECT_EQ(polished, record);
}

TEST_F(HistoryHeadless, AnEditTeachesTheVocabularyThroughThePolishingModel) {
  murmurpad::testing::HttpStandIn groq;
  // The content of this reply is itself a JSON text: the model is asked for word lists, not for
  // prose, and its answer is parsed a second time.
  groq.on("POST", "/openai/v1/chat/completions",
          chat_reply(R"({"hotwords": ["Claude Code"], "confusable_words": []})"));
  murmurpad::testing::ScopedEnv url("MURMURPAD_GROQ_BASE_URL", groq.base_url());
  write_file(home.data_dir() / "groq_api_key.txt", "gsk_" + std::string(52, 'k'));
  add("open cloud code now");
  const std::string id = ok("get_history_records")[0]["id"];

  const murmurpad::testing::HeadlessSession edited =
      run("edit_history_record", {{"recordId", id}, {"editedText", " open Claude Code now "}});
  const json answer_value = edited.by_id.at(1).front().value("ok", json());
  ASSERT_TRUE(answer_value.is_object()) << edited.answer_line(1);
  EXPECT_EQ(answer_value["record"]["text"], "open Claude Code now");
  // The term passes through four places: proposed by the model, added to the vocabulary, noted on
  // the record and written to the vocabulary file.
  EXPECT_EQ(answer_value["candidate_vocabulary"], json({"Claude Code"}));
  EXPECT_EQ(answer_value["added_vocabulary"], json({"Claude Code"}));
  EXPECT_EQ(answer_value["record"]["hotwords"], json({"Claude Code"}));
  EXPECT_EQ(groq.requests().size(), 1u);
  // read_file gives an optional, and comparing it undereferenced lets a file that was never
  // written fail the check instead of crashing the test.
  EXPECT_EQ(read_file(home.data_dir() / "vocabulary.txt"), "Claude Code");
  EXPECT_EQ(count_events(edited, "vocabulary-added"), 1u);
}

TEST_F(HistoryHeadless, RePolishingNeedsAKeyAndAnOriginalText) {
  add("words to polish");
  const std::string id = ok("get_history_records")[0]["id"];
  // The prefix alone is pinned, as the rest of the message explains the key problem in its own
  // words.
  const std::string no_key = answer("repolish_history_record", {{"recordId", id}});
  EXPECT_TRUE(no_key.starts_with(R"({"id":1,"err":"API key error: )")) << no_key;

  // Both texts hold blanks and are not empty strings, so the check has to trim before it decides.
  // There is still no key here, which shows that the text is checked before the key is asked for.
  const json blank = json::array({{{"id", "blank"},
                                   {"timestamp", "2099-01-01T00:00:00Z"},
                                   {"text", " \n "},
                                   {"original_text", "  "}}});
  EXPECT_EQ(ok("import_history_json", {{"jsonData", blank.dump()}}), 1);
  EXPECT_EQ(answer("repolish_history_record", {{"recordId", "blank"}}),
            R"({"id":1,"err":"Original text is empty, cannot re-polish"})");
}

// Half a second of 16 kHz mono 16-bit silence.
std::string silent_wav() {
  // 8000 samples at 16000 a second last half a second; at two bytes each they make 16000 bytes of
  // data.
  const std::uint32_t samples = 8000;
  const std::uint32_t data = samples * 2;
  std::string wav = "RIFF";
  // WAV numbers are little-endian, so the lowest byte goes first whatever the host's order: 16000,
  // or 0x3E80, becomes 80 3E 00 00.
  auto put32 = [&wav](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) wav += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  auto put16 = [&wav](std::uint16_t v) {
    wav += static_cast<char>(v & 0xFF);
    wav += static_cast<char>(v >> 8);
  };
  // The RIFF size leaves out its own first 8 bytes. Of the 44-byte header 36 remain, so the field
  // holds 36 + 16000 = 16036.
  put32(36 + data);
  wav += "WAVEfmt ";
  put32(16);
  put16(1);
  put16(1);
  put32(16000);
  // Bytes per second: 16000 samples of one channel at 2 bytes each. It has to change together with
  // the rate, the channels or the sample width.
  put32(32000);
  put16(2);
  put16(16);
  wav += "data";
  put32(data);
  wav += std::string(data, '\0');
  return wav;
}

TEST_F(HistoryHeadless, ReTranscriptionReplacesThePolishedTextOfTheSessionsRecord) {
  murmurpad::testing::HttpStandIn groq;
  groq.on("POST", "/openai/v1/audio/transcriptions",
          murmurpad::testing::StandInReply::json(R"({"text":"fresh words"})"));
  murmurpad::testing::ScopedEnv url("MURMURPAD_GROQ_BASE_URL", groq.base_url());
  write_file(home.data_dir() / "groq_api_key.txt", "gsk_" + std::string(52, 'k'));
  const fs::path audio = home.data_dir() / "audio_history" / "s1.wav";
  write_file(audio, silent_wav());
  const fs::path outside = home.path() / "elsewhere.wav";
  // The outside file is valid audio as well, so its refusal can be due to nothing but where it
  // lies.
  write_file(outside, silent_wav());
  const json records = json::array({{{"id", "polished"},
                                     {"session_id", "s1"},
                                     {"timestamp", "2099-01-01T00:00:00Z"},
                                     {"text", "Polished words."},
                                     {"original_text", "old words"},
                                     {"ai_polished_text", "Polished words."},
                                     {"is_ai_polished", true},
                                     {"style_id", "formal"},
                                     {"provider_id", "mistral"},
                                     {"model", "old-model"},
                                     {"audio_path", audio.string()}},
                                    {{"id", "foreign"},
                                     {"timestamp", "2099-01-02T00:00:00Z"},
                                     {"audio_path", outside.string()}}});
  EXPECT_EQ(ok("import_history_json", {{"jsonData", records.dump()}}), 2);

  // Must come before the successful call: the check after it relies on no request having reached
  // the server yet.
  EXPECT_EQ(answer("retranscribe_history_record", {{"recordId", "foreign"}}),
            R"({"id":1,"err":"Audio file does not exist: )" + outside.string() + R"("})");
  EXPECT_TRUE(groq.requests().empty()) << "a file outside the history was uploaded";

  // This command answers the bare text, not the record, so the stored changes are read back
  // through the listing below.
  EXPECT_EQ(ok("retranscribe_history_record", {{"recordId", "polished"}}), "fresh words");
  const std::vector<murmurpad::testing::RecordedRequest> uploads = groq.requests();
  ASSERT_EQ(uploads.size(), 1u);
  // The temperature travels as text in a form part. If the part is not sent, the string stays
  // empty and the comparison fails.
  std::string temperature;
  for (const auto& part : uploads[0].parts) {
    if (part.name == "temperature") temperature = part.content;
  }
  EXPECT_EQ(temperature, "0.3");
  json stored;
  // The other record is newer and would be listed first, so the record is found by id and not by
  // position.
  for (const json& record : ok("get_history_records")) {
    if (record["id"] == "polished") stored = record;
  }
  EXPECT_EQ(stored["text"], "fresh words");
  // The new transcription replaces the original text too, and the old polish with its style is
  // dropped, as it belonged to words that are gone.
  EXPECT_EQ(stored["original_text"], "fresh words");
  EXPECT_EQ(stored["is_ai_polished"], false);
  EXPECT_EQ(stored["ai_polished_text"], nullptr);
  EXPECT_EQ(stored["style_id"], nullptr);
  EXPECT_EQ(stored["provider_id"], "groq");
  // The model's name is left open, so a new default does not break the test; it must merely be set
  // and differ from the old one.
  EXPECT_FALSE(stored["model"].get<std::string>().empty());
  EXPECT_NE(stored["model"], "old-model");
}

}  // namespace
}  // namespace murmurpad::history
