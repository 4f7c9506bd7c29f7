// The voice notes store on real files: what a listing shows from a directory of note files of
// both forms, what writing and deleting touch, and that a failed write keeps the note.
#include "history/notes_store.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_home.hpp"

namespace murmurpad::history {
namespace {

using murmurpad::testing::read_file;
using murmurpad::testing::write_file;
namespace fs = std::filesystem;

// The store's functions take the directory as an argument, so a temporary directory is all the
// setup a test needs.
class NotesStore : public ::testing::Test {
 protected:
  // Joins id and text as "id=text", so one comparison covers the order, the ids and the contents.
  // A failed read is reported as a test failure and gives an empty list instead of being
  // dereferenced.
  std::vector<std::string> listed_ids() {
    Result<std::vector<NotePayload>> notes = read_all_notes(dir.path());
    EXPECT_TRUE(notes) << notes.error();
    std::vector<std::string> ids;
    if (notes) {
      for (const NotePayload& note : *notes) ids.push_back(note.id + "=" + note.text);
    }
    return ids;
  }

  murmurpad::testing::TempDir dir;
};

TEST_F(NotesStore, AListingShowsEachGoodNoteOnceNewestFirst) {
  write_file(dir.path() / "abc.txt", "legacy");
  write_file(dir.path() / "abc.json",
             R"({"id":"abc","text":"json","created_at":10,"updated_at":30})");
  // The id inside the file counts, not the file name: x1.json is listed as "other".
  write_file(dir.path() / "x1.json",
             R"({"id":"other","text":"named inside","updated_at":20,"created_at":5})");
  // One note lacks its text and the other has a fractional time. Both are left out without failing
  // the listing.
  write_file(dir.path() / "bad.json", R"({"id":"bad"})");
  write_file(dir.path() / "frac.json", R"({"id":"frac","text":"t","created_at":1.5})");
  // The ending must be exactly .json or .txt after a name, so upper case, a further suffix, no
  // suffix or a bare ".json" do not make a note.
  for (const char* skipped :
       {"note.JSON", "note.md", "note", "abc.json.lock", ".json", "my photo.png"}) {
    write_file(dir.path() / skipped, "ignored");
  }
  // Sorted by updated_at, 30 comes before 20; abc.txt is hidden by the JSON note of the same id.
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"abc=json", "other=named inside"}));

  // Deleting removes the JSON note only; the legacy note of the same name shows again.
  EXPECT_EQ(delete_note_file(dir.path(), "abc"), true);
  // A legacy note is as new as its file.
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"abc=legacy", "other=named inside"}));
  // With the JSON note gone, this second call removes the legacy file. The third finds neither and
  // answers false, which is no error.
  EXPECT_EQ(delete_note_file(dir.path(), "abc"), true);
  EXPECT_EQ(delete_note_file(dir.path(), "abc"), false);
}

TEST_F(NotesStore, ANoteFileThatIsNoNoteIsKeptAsideAndHidesNoOther) {
  // The byte 0xE9 with nothing after it is not valid UTF-8, so this legacy note cannot be shown.
  write_file(dir.path() / "latin1.txt", "caf\xe9");
  write_file(dir.path() / "good.json", R"({"id":"good","text":"t"})");
  EXPECT_EQ(listed_ids(), std::vector<std::string>{"good=t"});
  const struct {
    const char* name;
    std::string bytes;  // empty: a folder
  } cases[] = {{"latin.json", "{\"id\":\"latin\",\"text\":\"caf\xe9\"}"},
               {"folder.json", ""},
               {"cut.json", R"({"id":"cut","te)"}};
  // These are planted after the first listing, so it is the second one that has to deal with them.
  for (const auto& c : cases) murmurpad::testing::plant_unreadable(dir.path() / c.name, c.bytes);
  EXPECT_EQ(listed_ids(), std::vector<std::string>{"good=t"});
  for (const auto& c : cases) {
    EXPECT_FALSE(fs::exists(dir.path() / c.name)) << c.name;
    // Exactly one copy with the same content must remain under another name, so nothing the user
    // wrote is lost.
    EXPECT_EQ(murmurpad::testing::copies_kept_aside(dir.path() / c.name, c.bytes), 1) << c.name;
  }
  // The copies set aside must not be picked up as notes by a later listing.
  EXPECT_EQ(listed_ids(), std::vector<std::string>{"good=t"});
}

TEST_F(NotesStore, NoteIdsAreCheckedBeforeAnyPathIsFormed) {
  EXPECT_TRUE(validate_note_id(std::string(64, 'a')));
  // One character past the limit of 64, an empty id, and one case each of a dot, a slash, a space
  // and a letter outside ASCII.
  for (const std::string& id : {std::string(65, 'a'), std::string(), std::string("a.b"),
                                std::string("a/b"), std::string("a b"), std::string("é")}) {
    EXPECT_EQ(write_note_file(dir.path(), NotePayload{.id = id, .text = "t"}, true).error(),
              "Invalid note id (allowed: a-z, A-Z, 0-9, '-', '_', max 64 chars)")
        << id;
    // This tests the Result itself, so it asks for an error, not for a delete that found no file.
    EXPECT_FALSE(delete_note_file(dir.path(), id)) << id;
  }
}

TEST_F(NotesStore, WritingFillsTimesAndKeepsExistingFilesWhenAsked) {
  NotePayload note{.id = "n", .text = "first", .timestamp = 42};
  EXPECT_EQ(write_note_file(dir.path(), note, false), true);
  Result<std::vector<NotePayload>> notes = read_all_notes(dir.path());
  ASSERT_TRUE(notes && notes->size() == 1);
  // The note has only a timestamp of 42, which becomes its creation time, while updated_at is
  // taken from the clock.
  EXPECT_EQ(notes->front().created_at, 42);
  EXPECT_EQ(notes->front().timestamp, 42);
  EXPECT_GT(*notes->front().updated_at, 42);

  const std::string before = *read_file(dir.path() / "n.json");
  note.text = "second";
  // With false as the last argument an existing file is left as it is, and the answer false says
  // that nothing was written.
  EXPECT_EQ(write_note_file(dir.path(), note, false), false);
  EXPECT_EQ(*read_file(dir.path() / "n.json"), before);

  // The recording path fills in only for a note without one.
  EXPECT_TRUE(save_note_file(dir.path(), note, "/rec/1.wav"));
  EXPECT_NE(read_file(dir.path() / "n.json")->find(R"("audio_path": "/rec/1.wav")"),
            std::string::npos);
  note.audio_path = "/own.wav";
  EXPECT_TRUE(save_note_file(dir.path(), note, "/rec/2.wav"));
  EXPECT_NE(read_file(dir.path() / "n.json")->find(R"("audio_path": "/own.wav")"),
            std::string::npos);
}

TEST_F(NotesStore, AFailedWriteKeepsTheNoteThatWasThere) {
  ASSERT_TRUE(write_note_file(dir.path(), NotePayload{.id = "n", .text = "kept"}, true));
  const std::string before = *read_file(dir.path() / "n.json");
  // A file-size limit makes the write of the new content fail part-way (for root too).
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  // The old note was written before the limit applies; the new one, with 100 characters of text,
  // cannot fit in 16 bytes. Only the soft limit is lowered, so the process may raise it again
  // without privileges.
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Result<bool> written =
      write_note_file(dir.path(), NotePayload{.id = "n", .text = std::string(100, 'x')}, true);
  // The limit holds for the whole process, so it is lifted before the result is checked: a failed
  // assertion leaves the test at once and would keep it in force.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old_limit), 0);
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with("Failed to write note file " +
                                          (dir.path() / "n.json").string() + ": "))
      << written.error();
  // The old content must survive whole, which rules out truncating the file and writing in place.
  EXPECT_EQ(*read_file(dir.path() / "n.json"), before);
}

}  // namespace
}  // namespace murmurpad::history
