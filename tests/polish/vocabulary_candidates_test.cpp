#include "polish/vocabulary_candidates.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/vocabulary.hpp"
#include "log/log.hpp"

namespace murmurpad::polish {
namespace {

using Strings = std::vector<std::string>;
using Set = std::set<std::string>;

TEST(VocabularyTokens, SplitsAtSeparatorsAndClassChanges) {
  struct Case {
    std::string text;
    Strings tokens;
  };
  const std::vector<Case> cases = {
      {"text_output_stage", {"text", "output", "stage"}},
      {"getText", {"getText"}},
      {"豆包流式", {"豆包流式"}},
      {"用Claude写代码", {"用", "Claude", "写代码"}},
      {"GPT-4o, 2026！", {"GPT", "4o", "2026"}},
      {"カタカナ한국어Ünïcode٣", {"カタカナ한국어", "Ünïcode٣"}},
      {"🙂 ,。", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tokenize_vocabulary_text(c.text), c.tokens) << c.text;
  }
}

TEST(VocabularyTokens, AddedTokensFollowTheAlignment) {
  struct Case {
    std::string original, edited;
    Set added;
  };
  const std::vector<Case> cases = {
      {"cloud code", "Claude Code", {"Claude", "Code"}},
      {"claude code", "Claude Code", {"Claude", "Code"}},
      {"Claude Code", "Claude Code", {}},
      {"案例：Monica & Manus。", "案例：Monica & Manus", {}},
      {"豆包牛市", "豆包流式", {"豆包流式"}},
      {"", "Claude", {}},
      {"，。", "Claude", {}},
      {"a b c", "", {}},
      // Common prefix and suffix stay matched; only the middle counts.
      {"we use cloud code daily", "we use Claude Code daily", {"Claude", "Code"}},
      {"x", "x x", {"x"}},
      // Of two equally long alignments, the one inserting nearest the end wins.
      {"a b", "b a", {"a"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(collect_added_tokens(c.original, c.edited), c.added)
        << c.original << " -> " << c.edited;
  }
}

TEST(VocabularyTokens, AnEditBeyondTheTableLimitAddsNothingAndSaysSo) {
  const auto words = [](std::string_view prefix, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::string(prefix) + std::to_string(i) + " ";
    return text;
  };
  log::ScopedCapture capture;
  // 2001 × 2001 distinct middle tokens need 4 008 004 cells, above the limit.
  EXPECT_TRUE(collect_added_tokens(words("a", 2001), words("b", 2001)).empty());
  EXPECT_TRUE(capture.contains(log::Level::warn, "Edit too long to compare"));
  // A matching prefix and suffix do not count towards the table.
  const std::string frame = words("c", 3000);
  EXPECT_EQ(collect_added_tokens(frame + "x " + frame, frame + "y " + frame), Set{"y"});
  // 1000 × 1900 fits.
  EXPECT_EQ(collect_added_tokens(words("a", 1000), words("b", 1900)).size(), 1900u);
}

TEST(VocabularyNormalization, CleansEntriesAndKeepsTheFirstForm) {
  struct Case {
    Strings entries;
    Strings normalized;
  };
  const std::vector<Case> cases = {
      {{"Claude", "claude ", "\"Claude\","}, {"Claude"}},
      {{"cloud → Claude"}, {"cloud -> Claude"}},
      {{"cloud->Claude->x"}, {"cloud -> Claude->x"}},
      {{"→ Claude", "-> x"}, {}},
      {{"cloud →"}, {"cloud"}},
      {{"'流式'，"}, {"流式"}},
      // Cleaned until nothing changes: the spaces inside the quotes go too, so the entry reads
      // back as stored.
      {{"\" spaced \""}, {"spaced"}},
      {{"Claude", "CLAUDE", "claude"}, {"Claude"}},
      {{"  ", "", ",，"}, {}},
      {{"\vterm\v"}, {"term"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::normalize_vocabulary_entries(c.entries), c.normalized) << c.entries.front();
  }
}

TEST(VocabularyCandidates, KeepOnlyTermsTheEditSupports) {
  struct Case {
    Strings candidates;
    std::string original, edited;
    Strings kept;
  };
  const std::vector<Case> cases = {
      {{"Claude Code"}, "cloud code", "Claude Code", {"Claude Code"}},
      {{"Claude Code"}, "Claude Code", "Claude Code", {}},
      {{"北京"}, "我在北京", "我在北京", {}},
      {{"Monica"}, "案例：Monica & Manus。", "案例：Monica & Manus", {}},
      {{"流式"}, "豆包牛市", "豆包流式", {"流式"}},
      // Present only in the unchanged part.
      {{"北京", "Claude"}, "我在北京用cloud", "我在北京用Claude", {"Claude"}},
      // Shares a token with the change but does not occur in the edited text.
      {{"Claude Desktop"}, "cloud code", "Claude Code", {}},
      {{"Claude"}, "", "Claude", {}},
      // Matched case-insensitively against the edited text, normalised on the way out.
      {{" \"claude code\", ", "Claude Code"}, "cloud code", "Claude Code", {"claude code"}},
      {{}, "cloud code", "Claude Code", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(filter_vocabulary_candidates(c.candidates, c.original, c.edited), c.kept)
        << c.original << " -> " << c.edited;
  }
}

}  // namespace
}  // namespace murmurpad::polish
