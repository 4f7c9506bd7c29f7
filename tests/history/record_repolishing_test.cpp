// Which earlier records a re-polish sends as context.
#include "history/record_repolishing.hpp"

#include <gtest/gtest.h>

namespace murmurpad::history {
namespace {

HistoryRecord record(std::string id, int second, std::string text) {
  HistoryRecord made;
  made.id = std::move(id);
  made.timestamp = Timestamp{} + std::chrono::seconds(second);
  made.text = std::move(text);
  return made;
}

TEST(RepolishContext, TheNewestOtherTextsGoOldestFirst) {
  // Newest first, as the history lists them; two records share a time and keep their order.
  const std::vector<HistoryRecord> newest_first = {
      record("f", 60, " sixth "), record("me", 50, "the record itself"),
      record("e", 40, "fifth"),   record("d", 30, "   "),
      record("c", 30, "third"),   record("b", 30, "second"),
      record("a", 10, "first")};
  EXPECT_EQ(repolish_context_texts(newest_first, "me", 3),
            (std::vector<std::string>{"second", "fifth", "sixth"}));
  EXPECT_EQ(repolish_context_texts(newest_first, "me", 10),
            (std::vector<std::string>{"first", "third", "second", "fifth", "sixth"}));
  EXPECT_TRUE(repolish_context_texts(newest_first, "me", 0).empty());
}

}  // namespace
}  // namespace murmurpad::history
