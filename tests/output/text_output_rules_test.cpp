// The rules of text output that need no desktop: the end trim of a text and when the clipboard
// restore is due.
#include <gtest/gtest.h>

#include "output/clipboard_restore.hpp"
#include "output/text_injection.hpp"

namespace murmurpad::output {
namespace {

using namespace std::chrono_literals;

TEST(TrimTextEnd, DropsTrailingPlusSignsAndWhiteSpace) {
  struct Case {
    std::string_view text, expected;
  };
  const Case cases[] = {
      {"hello world +  ", "hello world"},
      {"  a+b", "a+b"},
      {"+++", ""},
      {"+leading", "+leading"},
      {"mixed\u3000+\u00a0+ \n", "mixed"},
      {"", ""},
      {"keep 😀", "keep 😀"},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_text_end(c.text), c.expected) << c.text;
}

TEST(ClipboardRestore, IsDue600MsAfterTheFirstHandOutAndAtTheLatest3SAfterThePaste) {
  const auto paste = std::chrono::steady_clock::time_point{} + 100s;
  EXPECT_EQ(restore_due(paste, std::nullopt), paste + 3s);
  EXPECT_EQ(restore_due(paste, paste + 50ms), paste + 650ms);
  EXPECT_EQ(restore_due(paste, paste + 2900ms), paste + 3s);
}

}  // namespace
}  // namespace murmurpad::output
