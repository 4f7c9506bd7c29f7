// Voice notes and SubRip conversion through the headless back end, as the notes and file pages
// reach them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "headless_fixture.hpp"
#include "support/headless_session.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::history {
namespace {

using murmurpad::testing::read_file;
using murmurpad::testing::write_file;
using nlohmann::json;
namespace fs = std::filesystem;

// Adds the notes directory to the headless home, so a test can plant files before a command runs
// and look at what the command left behind.
class NotesHeadless : public HeadlessHomeTest {
 protected:
  // Only forms the path and creates nothing. The migration test depends on this when it checks
  // that an empty migration leaves no directory.
  fs::path notes_dir() const { return home.data_dir() / "voice_notes"; }
};

// Reads the wall clock in milliseconds since the epoch, the unit of updated_at, so a reading
// before and one after a save bracket the time the note was given.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST_F(NotesHeadless, ASavedNoteIsOnePrivateFileThatListsBack) {
  const std::int64_t before = now_ms();
  const murmurpad::testing::HeadlessSession saved = run(
      "save_note_text", {{"note", {{"id", "n1"}, {"text", "你好吗"}, {"timestamp", 1700000000000}}}});
  const std::int64_t after = now_ms();
  EXPECT_EQ(saved.answer_line(1), R"({"id":1,"ok":null})");
  // The log counts characters, not bytes: the three characters of this text take nine bytes in
  // UTF-8.
  EXPECT_NE(saved.stderr_text.find("save_note_text called for note n1: 3 chars"),
            std::string::npos)
      << saved.stderr_text;

  const fs::path file = notes_dir() / "n1.json";
  const std::string content = *read_file(file);
  // The head fixes the key order, the indentation and the null audio path, and shows created_at
  // filled from the note's timestamp, since the note sent none. It stops right before the digits
  // of updated_at, the one value the test cannot know beforehand.
  const std::string head =
      "{\n  \"id\": \"n1\",\n  \"text\": \"你好吗\",\n  \"audio_path\": null,\n  \"created_at\": "
      "1700000000000,\n  \"updated_at\": ";
  ASSERT_TRUE(content.starts_with(head)) << content;
  ASSERT_TRUE(content.ends_with("\n}")) << content;
  // std::stoll reads digits up to the first character that is none, so the newline and brace after
  // the number do no harm.
  const std::int64_t updated = std::stoll(content.substr(head.size()));
  EXPECT_GE(updated, before);
  EXPECT_LE(updated, after);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask drops the file type bits; what is left must be read and write for the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  EXPECT_EQ(answer("list_notes"),
            R"({"id":1,"ok":[{"id":"n1","text":"你好吗","timestamp":1700000000000,"audio_path":null,"created_at":1700000000000,"updated_at":)" +
                std::to_string(updated) + "}]}");
}

// Both files carry the id n1. The JSON note hides the text note while it exists, and deleting it
// brings the text note back into the listing.
TEST_F(NotesHeadless, ALegacyNoteShowsOnlyOnceItsJsonNoteIsDeleted) {
  write_file(notes_dir() / "n1.txt", "old text");
  write_file(notes_dir() / "n1.json", R"({"id":"n1","text":"new text","created_at":5})");
  json listed = json::parse(answer("list_notes"));
  ASSERT_EQ(listed["ok"].size(), 1u) << listed.dump();
  EXPECT_EQ(listed["ok"][0]["text"], "new text");
  // The planted JSON has no updated_at, so the listing falls back to its created_at of 5.
  EXPECT_EQ(listed["ok"][0]["updated_at"], 5);

  EXPECT_EQ(answer("delete_note", {{"noteId", "n1"}}), R"({"id":1,"ok":null})");
  EXPECT_FALSE(fs::exists(notes_dir() / "n1.json"));
  listed = json::parse(answer("list_notes"));
  ASSERT_EQ(listed["ok"].size(), 1u) << listed.dump();
  EXPECT_EQ(listed["ok"][0]["text"], "old text");
  EXPECT_EQ(listed["ok"][0]["audio_path"], nullptr);

  // A note without a file is no failure; an id that could leave the directory is refused.
  EXPECT_EQ(answer("delete_note", {{"noteId", "gone"}}), R"({"id":1,"ok":null})");
  // Both '.' and '/' are outside the allowed set, so the id is refused and n1.txt stays. The raw
  // string needs the delimiter x because the message itself contains a closing parenthesis
  // followed by a quote, which would end a plain R"( literal.
  EXPECT_EQ(answer("delete_note", {{"noteId", "../n1"}}),
            R"x({"id":1,"err":"Invalid note id (allowed: a-z, A-Z, 0-9, '-', '_', max 64 chars)"})x");
  EXPECT_TRUE(fs::exists(notes_dir() / "n1.txt"));
}

TEST_F(NotesHeadless, MigrationWritesOnlyNewNotesAndStopsAtTheFirstBadOne) {
  // An empty list is a success with a count of 0, and the notes directory is not even created for
  // it.
  EXPECT_EQ(answer("migrate_local_notes", {{"notes", json::array()}}), R"({"id":1,"ok":0})");
  EXPECT_FALSE(fs::exists(notes_dir()));

  write_file(notes_dir() / "a.json", R"({"id":"a","text":"kept"})");
  write_file(notes_dir() / "b.json", R"({"id":"b","text":"kept too"})");
  // Notes a and b already have files and c does not, so the count is 1. The planted a.json is
  // compact, so any rewrite in the indented form would show in the comparison below.
  const json notes = json::array({{{"id", "a"}, {"text", "x"}},
                                  {{"id", "b"}, {"text", "y"}},
                                  {{"id", "c"}, {"text", "z"}, {"created_at", 7}}});
  EXPECT_EQ(answer("migrate_local_notes", {{"notes", notes}}), R"({"id":1,"ok":1})");
  EXPECT_EQ(*read_file(notes_dir() / "a.json"), R"({"id":"a","text":"kept"})");
  EXPECT_NE(read_file(notes_dir() / "c.json")->find("\"created_at\": 7"), std::string::npos);

  // The notes are taken in order: d is written, a.b fails and ends the run, e is never reached.
  // What was written before the failure stays; nothing is rolled back.
  const json bad = json::array({{{"id", "d"}, {"text", "1"}}, {{"id", "a.b"}, {"text", "2"}},
                                {{"id", "e"}, {"text", "3"}}});
  EXPECT_EQ(answer("migrate_local_notes", {{"notes", bad}}),
            R"x({"id":1,"err":"Failed to migrate note a.b: Invalid note id (allowed: a-z, A-Z, 0-9, '-', '_', max 64 chars)"})x");
  EXPECT_TRUE(fs::exists(notes_dir() / "d.json"));
  EXPECT_FALSE(fs::exists(notes_dir() / "e.json"));

  // A note whose times are not whole numbers is an argument error.
  const std::string refused =
      answer("save_note_text", {{"note", {{"id", "f"}, {"text", "t"}, {"created_at", 1.5}}}});
  // Only the fixed start of the message is compared, which leaves the wording of the reason open.
  EXPECT_TRUE(refused.starts_with(R"({"id":1,"err":"invalid args `note` for command `save_note_text`: )"))
      << refused;
}

TEST_F(NotesHeadless, AnEditIsSavedEvenWhenNothingIsLearned) {
  write_file(notes_dir() / "n1.json",
             R"({"id":"n1","text":"their is a cat","audio_path":"/a.wav","created_at":5,"updated_at":6})");
  // The edited text comes with a leading space and a trailing newline, and both are trimmed before
  // it is stored. Keyword extraction fails in this run, but that is only logged: the command still
  // answers ok, with both vocabulary lists empty.
  const murmurpad::testing::HeadlessSession edited =
      run("edit_note_with_vocabulary",
          {{"noteId", "n1"}, {"originalText", "their is a cat"}, {"editedText", " there is a cat\n"}});
  const json reply = json::parse(edited.answer_line(1));
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  EXPECT_EQ(reply["ok"]["note"]["text"], "there is a cat");
  // The request carries neither the audio path nor the creation time, so these must come from the
  // stored note. Only updated_at moves on from 6.
  EXPECT_EQ(reply["ok"]["note"]["audio_path"], "/a.wav");
  EXPECT_EQ(reply["ok"]["note"]["created_at"], 5);
  EXPECT_GT(reply["ok"]["note"]["updated_at"].get<std::int64_t>(), 6);
  EXPECT_EQ(reply["ok"]["candidate_vocabulary"], json::array());
  EXPECT_EQ(reply["ok"]["added_vocabulary"], json::array());
  EXPECT_NE(edited.stderr_text.find("Keyword extraction failed (note=n1)"), std::string::npos)
      << edited.stderr_text;
  EXPECT_NE(read_file(notes_dir() / "n1.json")->find(R"("text": "there is a cat")"),
            std::string::npos);

  EXPECT_EQ(answer("edit_note_with_vocabulary",
                   {{"noteId", "zz"}, {"originalText", "a"}, {"editedText", "b"}}),
            R"({"id":1,"err":"Note zz not found"})");
  // Note n1 exists, so this error comes from the text: once trimmed, nothing is left of it.
  EXPECT_EQ(answer("edit_note_with_vocabulary",
                   {{"noteId", "n1"}, {"originalText", "a"}, {"editedText", " \n "}}),
            R"({"id":1,"err":"Edited text is empty"})");
}

TEST_F(NotesHeadless, SubRipTextIsExact) {
  // Times are cut to whole milliseconds, not rounded: 3661.9996 gives 01:01:01,999, and 1.005,
  // which a double holds as slightly less, gives 1,004. A negative end becomes zero, and 360000
  // seconds print as 100 hours, so the hour field may grow past two digits. A segment with empty
  // text keeps its number and its time line.
  const json segments = json::array({{{"start", 0}, {"end", 2.5}, {"text", " Hello "}},
                                     {{"start", 3661.9996}, {"end", 3662}, {"text", "a\nb"}},
                                     {{"start", 1.005}, {"end", 1.5}, {"text", ""}},
                                     {{"start", 360000}, {"end", -1}, {"text", "x"}}});
  EXPECT_EQ(answer("convert_to_srt", {{"result", {{"text", "t"}, {"segments", segments}}}}),
            R"({"id":1,"ok":"1\n00:00:00,000 --> 00:00:02,500\nHello\n\n2\n01:01:01,999 --> 01:01:02,000\na\nb\n\n3\n00:00:01,004 --> 00:00:01,500\n\n\n4\n100:00:00,000 --> 00:00:00,000\nx\n"})");
  EXPECT_EQ(answer("convert_to_srt", {{"result", {{"text", "t"}, {"segments", json::array()}}}}),
            R"({"id":1,"ok":""})");
  // A segment may also come as an array, read by position as start, end and text.
  EXPECT_EQ(answer("convert_to_srt",
                   {{"result", {{"text", "t"}, {"segments", json::array({json::array({1, 2, "x"})})}}}}),
            R"({"id":1,"ok":"1\n00:00:01,000 --> 00:00:02,000\nx\n"})");
  // The text field is required even though it never appears in the SubRip output.
  EXPECT_EQ(answer("convert_to_srt", {{"result", {{"segments", json::array()}}}}),
            R"({"id":1,"err":"invalid args `result` for command `convert_to_srt`: missing field `text`"})");
}

}  // namespace
}  // namespace murmurpad::history
