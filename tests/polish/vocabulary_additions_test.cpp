/*
 * Adds terms to the vocabulary file and checks that four things stay in step: the returned list,
 * the file, the cached copy in the application state, and the events sent to the front end. An
 * addition reads the file, tidies its entries, filters the new terms and, if some remain, writes
 * the file, updates the cache and sends two events. The tests cover the batch and word limits,
 * refused terms, unreadable files, and changes made by other processes or threads.
 */
#include "polish/vocabulary_additions.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/app_state.hpp"
#include "log/log.hpp"
#include "polish_fixture.hpp"
#include "support/run_io.hpp"

namespace murmurpad::polish {
namespace {

using Strings = std::vector<std::string>;

class VocabularyAdditionsTest : public PolishTest {
 protected:
  // The event list is shared beyond this object, so it is emptied first; otherwise events of an
  // earlier test would be counted here.
  VocabularyAdditionsTest() { front_end_events().take(); }

  std::filesystem::path file() const { return config_dir() / "vocabulary.txt"; }

  Result<Strings> add(Strings terms) {
    return testing::run_io(add_vocabulary_terms(state_, std::move(terms)));
  }

  // Every entry ends with a newline, the last one too. Saved vocabularies have none at the end, so
  // a file that still equals this text was not rewritten.
  static std::string numbered(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "Term" + std::to_string(i) + "\n";
    return text;
  }

  core::AppState state_ = core::create_app_state(nullptr);
  log::ScopedCapture capture_;
};

TEST_F(VocabularyAdditionsTest, AddsTwoTermsWritesEverythingAndTellsThePages) {
  // The old content is tidied along with the addition: the quoted "claude", loses its quotes and
  // comma and is dropped as a duplicate of Claude, the blank line goes, and the arrow becomes
  // "->". Two entries remain, and two new ones make the four words in the log.
  put(file(), "Claude\n  \"claude\",\n\nGemini → Gemini 2\n");
  auto added = add({" Cursor ", "Zed", "Warp"});
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(*added, (Strings{"Cursor", "Zed"}));

  const std::string content = "Claude\nGemini -> Gemini 2\nCursor\nZed";
  EXPECT_EQ(read(file()), content);
  EXPECT_EQ(mode_of(file()), 0600u);
  EXPECT_EQ(state_.vocabulary->get(), content);
  EXPECT_TRUE(capture_.contains(log::Level::info,
                                "📝 [Vocabulary] Reached batch add limit (2), stopping"));
  EXPECT_TRUE(capture_.contains(
      log::Level::info,
      "📝 [Vocabulary] Saving 4 total words to file, added: [\"Cursor\", \"Zed\"]"));

  const auto events = front_end_events().take();
  // The first event carries the whole new content, the second only the terms that were added.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "vocabulary-updated");
  EXPECT_EQ(events[0].payload, content);
  EXPECT_EQ(events[1].name, "vocabulary-added");
  EXPECT_EQ(events[1].payload.dump(), R"({"terms":["Cursor","Zed"]})");
}

TEST_F(VocabularyAdditionsTest, ADuplicateInAnotherCaseIsSkippedWithoutReachingTheLimit) {
  put(file(), "Claude Code");
  // The duplicate takes no place in the batch of two, so one term is added and the limit is not
  // reported.
  auto added = add({"claude code", "GPT-4o"});
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(*added, Strings{"GPT-4o"});
  EXPECT_EQ(read(file()), "Claude Code\nGPT-4o");
  EXPECT_FALSE(capture_.contains(log::Level::info, "Reached batch add limit"));
}

TEST_F(VocabularyAdditionsTest, StopsAtTheWordLimit) {
  put(file(), numbered(99));
  // 99 entries leave room for one: "First" makes 100 and "Second" is refused by the word limit,
  // before the batch limit of two is reached.
  auto added = add({"First", "Second"});
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(*added, Strings{"First"});
  EXPECT_TRUE(read(file()).ends_with("Term98\nFirst"));
  EXPECT_TRUE(capture_.contains(log::Level::warn,
                                "📝 [Vocabulary] Reached 100 word limit, stopping"));

  put(file(), numbered(100));
  // Clears the cached copy and the pending events of the first half, so that the checks below see
  // only what the third addition does.
  state_.vocabulary->set(std::nullopt);
  front_end_events().take();
  added = add({"Third"});
  ASSERT_TRUE(added) << added.error();
  EXPECT_TRUE(added->empty());
  EXPECT_EQ(read(file()), numbered(100));
  EXPECT_TRUE(front_end_events().all().empty());
}

TEST_F(VocabularyAdditionsTest, NothingNewLeavesFileSlotAndPagesAlone) {
  put(file(), "Claude\n");
  // Covers each reason to drop a term: blank text, names that look like code, and a duplicate in
  // another case.
  auto added = add({"", "  ", "text_output_stage", "my-file-name", "2026-01-12", "CLAUDE"});
  ASSERT_TRUE(added) << added.error();
  EXPECT_TRUE(added->empty());
  EXPECT_TRUE(capture_.contains(
      log::Level::info, "📝 [Vocabulary] No new words to add (all duplicates or empty)"));
  // The trailing newline is still there, which shows that the file was not written again with the
  // same entries.
  EXPECT_EQ(read(file()), "Claude\n");
  EXPECT_EQ(state_.vocabulary->get(), std::nullopt);
  EXPECT_TRUE(front_end_events().all().empty());
}

TEST(VocabularyArtifacts, RefusesCodeIdentifiersOnly) {
  struct Case {
    std::string term;
    bool artifact;
  };
  // The edges are finer than "contains a separator". A leading underscore counts but a leading
  // hyphen does not, digits joined by hyphens count but "1_2" does not, and a double hyphen is let
  // through. Letters outside ASCII count like others around an underscore.
  const std::vector<Case> cases = {
      {"text_output_stage", true}, {"my-file-name", true}, {"2026-01-12", true},
      {"_private", true},          {"名前_値", true},       {"getText", false},
      {"GPT-4o", false},           {"foo--bar", false},    {"-flag", false},
      {"1_2", false},              {"src/main.cpp", false}, {"Claude Code", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_technical_artifact(c.term), c.artifact) << c.term;
}

TEST_F(VocabularyAdditionsTest, AnUnreadableVocabularyAbortsTheAddition) {
  // A directory at the path of the file makes reading fail. That must not pass for an empty
  // vocabulary, or the addition would go on to replace what is there.
  std::filesystem::create_directories(file() / "inside");
  auto added = add({"Claude"});
  ASSERT_FALSE(added);
  EXPECT_TRUE(std::filesystem::is_directory(file() / "inside"));
  EXPECT_EQ(state_.vocabulary->get(), std::nullopt);
  EXPECT_TRUE(front_end_events().all().empty());
}

TEST_F(VocabularyAdditionsTest, AnUnreadableFileFailsTheAdditionWhateverTheCacheHolds) {
  // The cached copy would be enough to build a new list from, but the addition has to fail all the
  // same and leave the copy as it was.
  state_.vocabulary->set(std::string("Claude"));
  std::filesystem::create_directories(file() / "inside");
  auto added = add({"Cursor"});
  ASSERT_FALSE(added);
  EXPECT_TRUE(added.error().starts_with("Failed to read vocabulary file: ")) << added.error();
  EXPECT_EQ(state_.vocabulary->get(), std::string("Claude"));
  EXPECT_TRUE(front_end_events().all().empty());
}

// The cached copy is what this process last saw; another process may have saved since.
TEST_F(VocabularyAdditionsTest, EntriesAnotherProcessSavedAreKept) {
  state_.vocabulary->set(std::string("Claude"));
  put(file(), "Claude\nSaved elsewhere");
  // The new term is added to what the file holds now. Starting from the cached "Claude" would lose
  // the entry saved elsewhere.
  auto added = add({"Zed"});
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(*added, Strings{"Zed"});
  EXPECT_EQ(read(file()), "Claude\nSaved elsewhere\nZed");
  EXPECT_EQ(state_.vocabulary->get(), "Claude\nSaved elsewhere\nZed");
}

TEST_F(VocabularyAdditionsTest, ConcurrentAdditionsKeepEachOthersTerms) {
  put(file(), "Base");
  std::vector<std::thread> threads;
  // Sized before the threads start, so each one writes only its own element and the vector never
  // moves. The results are read after all threads have been joined.
  std::vector<Result<Strings>> results(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([this, i, &results] {
      results[static_cast<std::size_t>(i)] =
          testing::run_io(add_vocabulary_terms(state_, {"Word" + std::to_string(i)}));
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) ASSERT_TRUE(result) << result.error();
  const std::string content = read(file());
  // Reading, adding and writing must happen as one step for each addition. If two threads both
  // read "Base", the later write would drop the other's word.
  for (int i = 0; i < 8; ++i) {
    EXPECT_NE(content.find("Word" + std::to_string(i)), std::string::npos) << content;
  }
  // The cache must match the file at the end too, so the last addition to write the file must also
  // be the last to set the copy.
  EXPECT_EQ(state_.vocabulary->get(), content);
}

}  // namespace
}  // namespace murmurpad::polish
