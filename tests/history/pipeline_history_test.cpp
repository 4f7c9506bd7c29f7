/*
 * Checks how the history answers the hooks that a dictation pipeline calls: storing the final text
 * of a session, handing back earlier texts as context and choosing a style for a record. The tests
 * store records or styles on disk, build the hooks over the same directories and call them as the
 * pipeline would. The record hooks also need a manager in a process-wide slot, which is looked up
 * at each call, so hooks may be built before a manager is installed. Stored results are read back
 * through the manager, and update events are counted at the fixture's emitter.
 */
#include "history/pipeline_history.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "history/week_files.hpp"
#include "history_fixture.hpp"
#include "styles/styles_storage.hpp"

namespace murmurpad::history {
namespace {

using testing::HistoryFixture;
using testing::record_at;

// Passes only the directories; the manager is not bound here, and a test that needs one installs
// it separately.
pipeline::PipelineHooks hooks_over(const HistoryFixture& f) {
  pipeline::PipelineHooks hooks;
  install_pipeline_history(hooks, f.dirs);
  return hooks;
}

// Builds a record as it stands before any polish, with text and original_text equal. The session
// id is derived from the record id, so record "5" belongs to "session-5".
HistoryRecord session_record(const std::string& id, const std::string& time,
                             const std::string& text) {
  HistoryRecord r = record_at(id, time);
  r.session_id = "session-" + id;
  r.text = text;
  r.original_text = text;
  return r;
}

TEST(PipelineHistory, AnOutputSettlesItsSessionsRecord) {
  HistoryFixture f;
  install_history_manager(f.manager);
  ASSERT_TRUE(save_history_records(
      *f.dirs, {session_record("a", "2025-03-10T10:00:00Z", "um the build is green")}));
  const pipeline::PipelineHooks hooks = hooks_over(f);

  pipeline::HistoryFinalText polished;
  polished.session_id = "session-a";
  polished.final_text = "The build is green.";
  // Marks the final text as the work of the AI stage: it is stored as the polished text too, and
  // the record is flagged as polished.
  polished.ai_stage = true;
  polished.style_id = "work_formal";
  polished.transcript = "um the build is green";
  Result<bool> written = hooks.persist_history_final_text(polished);
  ASSERT_TRUE(written) << written.error();
  EXPECT_TRUE(*written);
  HistoryRecord stored = (*load_all_history_records(f.manager)).front();
  EXPECT_EQ(stored.text, "The build is green.");
  EXPECT_EQ(stored.ai_polished_text, "The build is green.");
  EXPECT_TRUE(stored.is_ai_polished);
  EXPECT_EQ(stored.style_id, "work_formal");
  EXPECT_EQ(stored.original_text, "um the build is green");
  EXPECT_EQ(f.emitter->events.named("history_record_updated").size(), 1u);

  // A rejected polish: the transcript goes out, the polished text is kept for reference.
  pipeline::HistoryFinalText rejected;
  // Here ai_stage keeps its default and the polished text arrives in its own field. The record
  // shows the transcript again and loses its polished flag, but keeps the rejected text and the
  // style.
  rejected.session_id = "session-a";
  rejected.final_text = "um the build is green";
  rejected.rejected_polished_text = "Completely different.";
  rejected.style_id = "work_formal";
  rejected.transcript = "um the build is green";
  ASSERT_TRUE(*hooks.persist_history_final_text(rejected));
  stored = (*load_all_history_records(f.manager)).front();
  EXPECT_EQ(stored.text, "um the build is green");
  EXPECT_FALSE(stored.is_ai_polished);
  EXPECT_EQ(stored.ai_polished_text, "Completely different.");
  EXPECT_EQ(stored.style_id, "work_formal");

  pipeline::HistoryFinalText stranger = polished;
  stranger.session_id = "session-unknown";
  // A session without a record gives the value false, not an error.
  EXPECT_FALSE(*hooks.persist_history_final_text(stranger));
}

TEST(PipelineHistory, WithoutAManagerNothingIsWrittenAndNothingFails) {
  HistoryFixture f;
  // The hooks are built while the slot is still empty, so the calls below show that they cope with
  // a missing manager at call time.
  const pipeline::PipelineHooks hooks = hooks_over(f);
  pipeline::HistoryFinalText output;
  output.session_id = "session-a";
  output.final_text = "text";
  // Not installed yet, then installed empty: both leave the history alone.
  EXPECT_FALSE(*hooks.persist_history_final_text(output));
  EXPECT_TRUE(hooks.recent_history_texts(std::nullopt).empty());
  install_history_manager(std::nullopt);
  EXPECT_FALSE(*hooks.persist_history_final_text(output));
  // Not even the directory may appear when there is no manager.
  EXPECT_FALSE(std::filesystem::exists(f.base() / "history"));
}

TEST(PipelineHistory, ContextTextsAreTheNewestRecordsNewestFirst) {
  HistoryFixture f;
  install_history_manager(f.manager);
  std::vector<HistoryRecord> records;
  // The minute rises with the number, so record 24 is the newest. Padding to two digits keeps the
  // timestamps well formed.
  for (int i = 0; i < 25; ++i) {
    records.push_back(session_record(std::to_string(i),
                                     fmt::format("2025-03-10T10:{:02}:00Z", i),
                                     "text " + std::to_string(i)));
  }
  ASSERT_TRUE(save_history_records(*f.dirs, records));
  const std::vector<std::string> texts = hooks_over(f).recent_history_texts(std::nullopt);
  // The list is capped at 20, so of the 25 records numbers 24 down to 5 are returned and the five
  // oldest are dropped.
  ASSERT_EQ(texts.size(), 20u);
  EXPECT_EQ(texts.front(), "text 24");
  EXPECT_EQ(texts.back(), "text 5");
}

// The dictation being polished already has its record, holding its raw transcript: that text
// must not come back to the model as an earlier one.
TEST(PipelineHistory, TheDictationsOwnRecordStaysOutOfItsContext) {
  HistoryFixture f;
  install_history_manager(f.manager);
  std::vector<HistoryRecord> records;
  for (int i = 0; i < 6; ++i) {
    HistoryRecord r = session_record(std::to_string(i), fmt::format("2025-03-10T10:{:02}:00Z", i),
                                     "text " + std::to_string(i));
    // All the records share one scene, so the scene hook and the general hook choose from the same
    // six.
    r.scene_type = SceneType::Work;
    records.push_back(r);
  }
  ASSERT_TRUE(save_history_records(*f.dirs, records));
  const pipeline::PipelineHooks hooks = hooks_over(f);
  const std::vector<std::string> recent = hooks.recent_history_texts("session-5");
  EXPECT_EQ(recent, (std::vector<std::string>{"text 4", "text 3", "text 2", "text 1", "text 0"}));
  // The own record is left out before the limit of three is applied. Cutting first would take 5, 4
  // and 3 and then leave only two texts.
  EXPECT_EQ(hooks.recent_scene_texts("work", "session-5"),
            (std::vector<std::string>{"text 4", "text 3", "text 2"}));
  EXPECT_EQ(hooks.recent_scene_texts("work", std::nullopt),
            (std::vector<std::string>{"text 5", "text 4", "text 3"}));
}

TEST(PipelineHistory, TheRecordsStyleFallsBackToTheUsersFirstOtherStyle) {
  HistoryFixture f;
  // No display: the front window cannot be read.
  murmurpad::testing::ScopedEnv no_display("DISPLAY", std::nullopt);
  murmurpad::testing::ScopedEnv no_wayland("WAYLAND_DISPLAY", std::nullopt);
  // The hooks are given no styles path, so the styles must be saved in this place under the base
  // directory to be found.
  const std::filesystem::path dir = f.base() / "styles";
  styles::Style work;
  work.id = "mine_work";
  work.type_id = styles::SceneType::Work;
  styles::Style other;
  other.id = "quiet_other";
  other.type_id = styles::SceneType::Other;
  // The work style is saved first and must still be passed over: the scene decides, not the
  // position in the list.
  ASSERT_TRUE(styles::save_styles(dir, {work, other}));
  const pipeline::PipelineHooks hooks = hooks_over(f);
  const pipeline::FrontWindowRead no_window = fail(std::string("Failed to get active window"));
  EXPECT_EQ(hooks.history_style_match(no_window), "quiet_other");
  ASSERT_TRUE(styles::save_styles(dir, {work}));
  // With only a work style left the answer is empty; a style of another scene is not used in its
  // place.
  EXPECT_EQ(hooks.history_style_match(no_window), std::nullopt);
}

}  // namespace
}  // namespace murmurpad::history
