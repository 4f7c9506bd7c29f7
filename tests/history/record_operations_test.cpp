/*
 * Exercises the operations that create and change single history records: storing a finished
 * dictation, user edits, polished text, updates by session and the choice of context records. A
 * dictation is stored through a manager in a process-wide slot and takes its time, front window,
 * scene and input mode from a set of neighbours, which the first fixture replaces with its own.
 * Most other operations are given the manager directly. Results are read back from the week files,
 * and the count of update events shows whether a call really changed something.
 */
#include "history/record_operations.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/ui_language.hpp"
#include "history/history_recording.hpp"
#include "history/history_settings.hpp"
#include "history/week_files.hpp"
#include "history_fixture.hpp"
#include "runtime/fake_clock.hpp"

namespace murmurpad::history {
namespace {

using murmurpad::testing::read_file;
using murmurpad::testing::write_file;
using testing::HistoryFixture;
using testing::ids_of;
using testing::record_at;

namespace fs = std::filesystem;

// A history installed in the process-wide slot, with a fake clock and a front window.
class Recording : public ::testing::Test {
 protected:
  // The neighbours hold pointers into this fixture, so they may be called only while it lives. The
  // fake wall time falls in week 2025-W11, the file that the corrupt week test plants.
  Recording() : clock(std::chrono::steady_clock::now(), *parse_timestamp("2025-03-10T12:00:00Z")) {
    install_history_manager(f.manager);
    RecordingNeighbours neighbours;
    neighbours.clock = &clock;
    neighbours.foreground_window = [this]() { return window; };
    // Only an application named Code has a scene here; any other window gives none.
    neighbours.scene_of_window = [](const ForegroundWindow& w) -> std::optional<SceneType> {
      if (w.app_name == "Code") return SceneType::Coding;
      return std::nullopt;
    };
    // Erasing the mark while answering makes it count once: the first call for a session gives
    // true, the next one false.
    neighbours.take_execute_instruction_mark = [this](const std::string& id) {
      return marked.erase(id) > 0;
    };
    set_recording_neighbours(std::move(neighbours));
  }

  // The language is "auto", so the detected language that the tests check has to come from the
  // text. No audio path is set; tests about audio add their own.
  static transcription::HistoryEntry entry(std::string text,
                                           std::optional<std::string> session = std::nullopt) {
    transcription::HistoryEntry e;
    e.text = std::move(text);
    e.duration_ms = 1500;
    e.language = "auto";
    e.model = "m1";
    e.provider_id = "groq";
    e.session_id = std::move(session);
    return e;
  }

  // A failed load is reported as a test failure and gives an empty list, so the helper never
  // dereferences an error.
  std::vector<HistoryRecord> all() {
    Result<std::vector<HistoryRecord>> records = load_all_history_records(f.manager);
    EXPECT_TRUE(records) << records.error();
    return records ? *records : std::vector<HistoryRecord>{};
  }

  HistoryFixture f;
  runtime::FakeClock clock;
  // Empty means that there is no front window. It is read at each recording, so a test sets it
  // after construction.
  std::optional<ForegroundWindow> window;
  // Sessions whose next record is to count as a command.
  std::set<std::string> marked;
};

TEST_F(Recording, BuildsTheRecordFromTheDictationAndTheFrontWindow) {
  window = ForegroundWindow{.app_name = "Code",
                            .title = "main.cpp",
                            .input_title = std::nullopt,
                            .process_path = "/usr/bin/code"};
  marked.insert("s-1");
  ASSERT_TRUE(record_transcription_in_history(entry("Guten Tag, schöne Grüße", "s-1")));
  ASSERT_TRUE(record_transcription_in_history(entry("again", "s-1")));
  std::vector<HistoryRecord> records = all();
  ASSERT_EQ(records.size(), 2u);
  // The fake clock stands still, so both records carry the same time, and the one stored first
  // comes first.
  const HistoryRecord& first = records[0];
  EXPECT_EQ(first.id.size(), 36u);
  EXPECT_EQ(first.session_id, "s-1");
  EXPECT_EQ(format_timestamp(first.timestamp), "2025-03-10T12:00:00Z");
  EXPECT_EQ(first.original_text, first.text);
  // Detected from the German text, as the entry itself only says "auto".
  EXPECT_EQ(first.detected_language, "de");
  EXPECT_EQ(first.provider_id, "groq");
  EXPECT_EQ(first.app_name, "Code");
  EXPECT_EQ(first.window_title, "main.cpp");
  EXPECT_EQ(first.scene_type, SceneType::Coding);
  EXPECT_EQ(first.input_mode, InputMode::Command);
  // The mark is taken by the first record of the session only.
  EXPECT_EQ(records[1].input_mode, InputMode::Transcription);
  // Each record gets an id of its own, even within one session and at the same instant.
  EXPECT_NE(first.id, records[1].id);
}

TEST_F(Recording, WithoutAFrontWindowTheSceneIsOther) {
  ASSERT_TRUE(record_transcription_in_history(entry("hello")));
  const HistoryRecord record = all().front();
  EXPECT_FALSE(record.app_name);
  EXPECT_FALSE(record.window_title);
  EXPECT_EQ(record.scene_type, SceneType::Other);
  EXPECT_FALSE(record.session_id);
}

TEST_F(Recording, TraditionalChineseInterfaceStoresTraditionalText) {
  // Must be set before the recording, because the text is converted on its way into the store.
  // Both text and original_text get the converted form, while the detected language stays plain
  // "zh".
  core::set_current_ui_language("zh-TW");
  ASSERT_TRUE(record_transcription_in_history(entry("简体中文")));
  const HistoryRecord record = all().front();
  EXPECT_EQ(record.text, "簡體中文");
  EXPECT_EQ(record.original_text, "簡體中文");
  EXPECT_EQ(record.detected_language, "zh");
}

TEST_F(Recording, ACorruptWeekFileIsMovedAsideAndTheDictationKept) {
  const struct {
    const char* what;
    // The three contents fail at different stages: JSON that breaks off, a 0xC3 byte followed by
    // one that cannot continue it in UTF-8, and a folder where a file is expected.
    std::string bytes;  // empty: a folder
  } cases[] = {{"not JSON", "[{\"id\": "}, {"not UTF-8", "[\"\xc3\x28\"]"}, {"a folder", ""}};
  for (const auto& c : cases) {
    // Clears the copies set aside by the previous case, so the count of one below belongs to this
    // case alone.
    fs::remove_all(f.base() / "history");
    murmurpad::testing::plant_unreadable(f.week("2025-W11.json"), c.bytes);
    ASSERT_TRUE(record_transcription_in_history(entry("kept"))) << c.what;
    EXPECT_EQ(all().size(), 1u) << c.what;
    EXPECT_EQ(murmurpad::testing::copies_kept_aside(f.week("2025-W11.json"), c.bytes), 1) << c.what;
  }
}

TEST_F(Recording, MaxRecordsZeroTrimsTheNewRecordWithItsAudio) {
  // The second value is the maximum number of records. The trim runs as part of recording, so at 0
  // it takes the record just stored, and the call still succeeds.
  ASSERT_TRUE(write_history_settings(f.manager, {7, 0, std::nullopt}));
  transcription::HistoryEntry e = entry("gone");
  e.audio_path = f.make_audio("new.wav");
  ASSERT_TRUE(record_transcription_in_history(e));
  EXPECT_TRUE(all().empty());
  // The trim deletes the audio file along with its record; otherwise the file would stay with no
  // record pointing to it.
  EXPECT_FALSE(fs::exists(*e.audio_path));
}

// On the real clock: the pass takes its time after the record was stamped, so an audio
// retention of 0 days clears the new record's audio too.
TEST(RecordingOnTheRealClock, AudioRetentionZeroClearsTheNewRecordsAudioToo) {
  HistoryFixture f;
  install_history_manager(f.manager);
  // The limit of 1000 records keeps the record itself out of the trim, so only the audio rule can
  // act on it.
  ASSERT_TRUE(write_history_settings(f.manager, {7, 1000, 0u}));
  transcription::HistoryEntry e;
  e.text = "kept";
  e.audio_path = f.make_audio("new.wav");
  ASSERT_TRUE(record_transcription_in_history(e));
  const std::vector<HistoryRecord> records = *load_all_history_records(f.manager);
  ASSERT_EQ(records.size(), 1u);
  // The record stays and only its path is cleared, so that it does not point to the deleted file.
  EXPECT_FALSE(records[0].audio_path);
  EXPECT_FALSE(fs::exists(*e.audio_path));
}

TEST(RecordingWithoutManager, AnEmptySlotStoresNothing) {
  HistoryFixture f;
  // A slot that was never filled is an error, while one filled with nothing means running without
  // a history and succeeds silently.
  EXPECT_EQ(record_transcription_in_history({}).error(), "History manager not initialized");
  install_history_manager(std::nullopt);
  EXPECT_TRUE(record_transcription_in_history({}));
  EXPECT_FALSE(fs::exists(f.base() / "history"));
}

TEST(RecordOperations, ContextTakesThreeOfTheTenNewestOfTheScene) {
  HistoryFixture f;
  std::vector<HistoryRecord> records;
  // The last digit of i sets the hour and the tens set the second, so r9 at 19:00:00 is the
  // newest, and r10 at 10:00:01 and r11 at 11:00:01 are among the oldest although they are stored
  // last. Even numbers are work records.
  for (int i = 0; i < 12; ++i) {
    HistoryRecord r =
        record_at("r" + std::to_string(i),
                  "2025-03-10T1" + std::to_string(i % 10) + ":00:0" + std::to_string(i / 10) + "Z");
    r.scene_type = (i % 2 == 0) ? SceneType::Work : SceneType::Email;
    records.push_back(r);
  }
  ASSERT_TRUE(save_history_records(*f.dirs, records));
  Result<std::vector<HistoryRecord>> work =
      get_recent_records_for_context(f.manager, SceneType::Work);
  ASSERT_TRUE(work) << work.error();
  // The ten newest are r9 down to r2, then r11 and r1. The work records among them are r8, r6, r4
  // and r2, of which the first three are taken.
  EXPECT_EQ(ids_of(*work), (std::vector<std::string>{"r8", "r6", "r4"}));
  Result<std::optional<HistoryRecord>> last = get_last_history_record(f.manager);
  ASSERT_TRUE(last && *last);
  EXPECT_EQ((*last)->id, "r9");
}

TEST(RecordOperations, UserEditStoresBeforeAndAfterAndSendsOneEvent) {
  HistoryFixture f;
  HistoryRecord polished = record_at("a", "2025-03-10T10:00:00Z");
  polished.text = "polished";
  polished.ai_polished_text = "polished";
  polished.is_ai_polished = true;
  ASSERT_TRUE(save_history_records(*f.dirs, {polished}));
  Result<HistoryRecord> edited = apply_user_edit(f.manager, "a", "mine", {"Kubernetes"}, {});
  ASSERT_TRUE(edited) << edited.error();
  EXPECT_EQ(edited->text, "mine");
  // The text before the edit is the one that was on display, here the polished one.
  EXPECT_EQ(edited->user_edit_before_text, "polished");
  EXPECT_EQ(edited->user_edit_after_text, "mine");
  // The edited text is no longer the AI's, so the flag goes, but the polished text itself is kept.
  EXPECT_FALSE(edited->is_ai_polished);
  EXPECT_EQ(edited->ai_polished_text, "polished");
  EXPECT_EQ(edited->hotwords, std::vector<std::string>{"Kubernetes"});
  EXPECT_EQ(f.emitter->events.named("history_record_updated").size(), 1u);
  // The same edit again changes nothing and tells nobody.
  ASSERT_TRUE(apply_user_edit(f.manager, "a", "mine", {"Kubernetes"}, {}));
  EXPECT_EQ(f.emitter->events.named("history_record_updated").size(), 1u);
  EXPECT_EQ(apply_user_edit(f.manager, "zz", "x", {}, {}).error(), "Record zz not found");
}

TEST(RecordOperations, SessionUpdatesFindTheRecordBySession) {
  HistoryFixture f;
  HistoryRecord r = record_at("a", "2025-03-10T10:00:00Z");
  r.session_id = "s";
  r.text = "polished";
  r.ai_polished_text = "polished";
  r.is_ai_polished = true;
  r.style_id = "formal";
  r.provider_id = "groq";
  r.model = "old";
  ASSERT_TRUE(save_history_records(*f.dirs, {r}));
  EXPECT_FALSE(*update_history_metadata(f.manager, "other", "mistral", "m"));
  EXPECT_TRUE(*update_history_metadata(f.manager, "s", "mistral", "voxtral"));
  // Repeating the same values still answers true, because the record was found, but it sends no
  // second event.
  EXPECT_TRUE(*update_history_metadata(f.manager, "s", "mistral", "voxtral"));
  EXPECT_EQ(f.emitter->events.named("history_record_updated").size(), 1u);

  // This output has no AI stage, so the earlier polished text, its flag and its style are cleared.
  // The transcript replaces original_text, and the provider and model set above are left alone.
  FinalTextUpdate update;
  update.session_id = "s";
  update.final_text = "fresh words";
  update.transcript = "fresh words";
  ASSERT_TRUE(*persist_history_final_text(f.manager, update));
  const HistoryRecord stored = (*load_all_history_records(f.manager)).front();
  EXPECT_EQ(stored.text, "fresh words");
  EXPECT_EQ(stored.original_text, "fresh words");
  EXPECT_FALSE(stored.is_ai_polished);
  EXPECT_FALSE(stored.ai_polished_text);
  EXPECT_FALSE(stored.style_id);
  EXPECT_EQ(stored.provider_id, "mistral");
  EXPECT_EQ(stored.model, "voxtral");
  EXPECT_EQ(f.emitter->events.named("history_record_updated").size(), 2u);
}

// A record changed by id or by session is written back into its own week; no other week file is
// written again.
TEST(RecordOperations, AChangedRecordRewritesOnlyItsWeek) {
  HistoryFixture f;
  HistoryRecord older = record_at("a", "2025-03-03T10:00:00Z");
  // Two records in different weeks share the session, so an update by session has to choose
  // between them.
  older.session_id = "s";
  HistoryRecord newer = record_at("b", "2025-03-10T10:00:00Z");
  newer.session_id = "s";
  ASSERT_TRUE(
      save_history_records(*f.dirs, {record_at("first", "2025-02-24T10:00:00Z"), older, newer}));
  // Tells whether a week file was written again by its inode number. This works because a write
  // puts a new file in the place of the old one instead of changing it.
  const auto inode = [&](const std::string& week) {
    struct stat info {};
    EXPECT_EQ(::stat(f.week(week).c_str(), &info), 0) << week;
    return info.st_ino;
  };
  // All three numbers are taken before the first change, as later ones would have nothing to be
  // compared with.
  const ino_t week9 = inode("2025-W09.json");
  const ino_t week10 = inode("2025-W10.json");
  const ino_t week11 = inode("2025-W11.json");
  // The session's newest week holds the record that is updated.
  ASSERT_TRUE(*update_history_metadata(f.manager, "s", "mistral", "voxtral"));
  ASSERT_TRUE(apply_user_edit(f.manager, "a", "edited", {}, {}));
  EXPECT_EQ(inode("2025-W09.json"), week9);
  EXPECT_NE(inode("2025-W10.json"), week10);
  EXPECT_NE(inode("2025-W11.json"), week11);
  const std::vector<HistoryRecord> all = *load_all_history_records(f.manager);
  ASSERT_EQ(ids_of(all), (std::vector<std::string>{"b", "a", "first"}));
  EXPECT_EQ(all[0].model, "voxtral");
  // The older record of the session keeps its empty model, so the update reached the newest one
  // only.
  EXPECT_EQ(all[1].model, "");
  EXPECT_EQ(all[1].text, "edited");
  Result<std::optional<HistoryRecord>> found = find_history_record(f.manager, "a");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->text, "edited");
  // An unknown id is a successful search that holds no record, unlike the edits, which fail with
  // "not found".
  EXPECT_FALSE(*find_history_record(f.manager, "none"));
}

TEST(RecordOperations, PolishedTextAndTheDisplayToggleKeepBothTexts) {
  HistoryFixture f;
  // toggle_polish_display takes no manager and uses the one in the slot, so it has to be installed
  // here.
  install_history_manager(f.manager);
  ASSERT_TRUE(save_history_records(*f.dirs, {record_at("a", "2025-03-10T10:00:00Z")}));
  EXPECT_EQ(toggle_polish_display("a", true).error(), "No AI-polished text stored for this record");
  // The style id is stored as given, even though no such style has been saved here.
  Result<HistoryRecord> polished =
      update_polished_text(f.manager, "a", "Polished.", "missing-style");
  ASSERT_TRUE(polished) << polished.error();
  EXPECT_EQ(polished->text, "Polished.");
  EXPECT_EQ(polished->style_id, "missing-style");
  // The toggle only changes which text is shown: text switches back to the original, and the
  // polished text stays for the next switch.
  Result<HistoryRecord> original = toggle_polish_display("a", false);
  ASSERT_TRUE(original);
  EXPECT_EQ(original->text, "text of a");
  EXPECT_EQ(original->ai_polished_text, "Polished.");
  Result<HistoryRecord> again = toggle_polish_display("a", true);
  EXPECT_EQ(again->text, "Polished.");
  EXPECT_EQ(again->original_text, "text of a");
  // One event each for the polish, the switch to the original and the switch back. The failed
  // toggle at the start sent none, and neither does the one below, which asks for what is already
  // shown.
  EXPECT_EQ(f.emitter->events.named("history_record_updated").size(), 3u);
  ASSERT_TRUE(toggle_polish_display("a", true));
  EXPECT_EQ(f.emitter->events.named("history_record_updated").size(), 3u);
  EXPECT_EQ(update_polished_text(f.manager, "b", "x", std::nullopt).error(), "Record b not found");
}

}  // namespace
}  // namespace murmurpad::history
