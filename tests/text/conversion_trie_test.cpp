#include "text/conversion_trie.hpp"

#include <gtest/gtest.h>

namespace murmurpad::text {
namespace {

TEST(ConversionTrie, LongestKeyWinsAndOtherTextIsCopied) {
  ConversionTrie trie;
  trie.load_opencc_text(
      "\u53d1\t\u767c \u9aee\n"       // first candidate wins
      "\u5934\u53d1\t\u982d\u9aee\n"  // a phrase over one of its characters
      "\u5934\u53d1\u7cbe\u534e\t\u982d\u9aee\u7cbe\u83ef\n");
  EXPECT_EQ(trie.max_key_length(), 4u);
  EXPECT_EQ(trie.convert("\u53d1\u5934\u53d1a\u5934\u53d1\u7cbe"),
            "\u767c\u982d\u9aeea\u982d\u9aee\u7cbe");
  EXPECT_EQ(trie.convert("\u5934\u53d1\u7cbe\u534e!"), "\u982d\u9aee\u7cbe\u83ef!");
  EXPECT_EQ(trie.convert(""), "");
}

TEST(ConversionTrie, SkipsShortLinesAndLaterEntriesReplaceEarlierOnes) {
  ConversionTrie trie;
  const std::size_t read = trie.load_opencc_text("a\tb\nlonely\n\n c \t d  e \r\na\tz\n");
  EXPECT_EQ(read, 3u);
  EXPECT_EQ(trie.entry_count(), 2u);
  EXPECT_EQ(trie.convert("abc"), "zbd");
}

TEST(ConversionTrie, PrefixWithoutValueFallsBackToShorterKey) {
  ConversionTrie trie;
  trie.insert(U"ab", "X");
  trie.insert(U"abcd", "Y");
  // "abc" is only a path inside the trie: the match falls back to "ab".
  EXPECT_EQ(trie.convert("abce"), "Xce");
  EXPECT_EQ(trie.convert("abcd"), "Y");
}

}  // namespace
}  // namespace murmurpad::text
