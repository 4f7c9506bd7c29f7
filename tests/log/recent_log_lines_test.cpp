// Reading the last lines of a file from its end, across the chunks it is read in.
#include "log/recent_log_lines.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_home.hpp"

namespace murmurpad::log {
namespace {

// The answer of reading the whole file: split at line feeds, a carriage return before a line
// feed dropped, the last `count` lines joined.
std::string whole_file_answer(const std::string& text, std::size_t count) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (end < text.size() && line.ends_with('\r')) line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  std::string answer;
  const std::size_t first = lines.size() > count ? lines.size() - count : 0;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) answer += '\n';
    answer += lines[i];
  }
  return answer;
}

TEST(RecentLogLines, AgreesWithReadingTheWholeFile) {
  murmurpad::testing::TempDir dir;
  // Long lines put line feeds, carriage returns and multi-byte characters at chunk borders.
  std::string long_lines;
  for (int i = 0; i < 3000; ++i) long_lines += std::string(97, 'x') + "é\r\n";
  const std::string cases[] = {"",           "\n",        "a",       "a\n",      "a\nb",
                               "a\n\n\nb\n", "\r\n\r\n",  "a\r\nb\r", long_lines,
                               long_lines + "tail without line feed"};
  int n = 0;
  for (const std::string& text : cases) {
    const auto path = dir.path() / ("log" + std::to_string(n++));
    murmurpad::testing::write_file(path, text);
    for (std::size_t count : {0u, 1u, 2u, 3u, 100u, 2999u, 3000u, 5000u}) {
      Result<std::string> tail = read_last_lines(path, count);
      ASSERT_TRUE(tail) << tail.error();
      EXPECT_EQ(*tail, whole_file_answer(text, count)) << "case " << n - 1 << ", " << count;
    }
  }
}

TEST(RecentLogLines, RefusesWhatIsNoText) {
  murmurpad::testing::TempDir dir;
  EXPECT_FALSE(read_last_lines(dir.path() / "missing", 1));
  murmurpad::testing::write_file(dir.path() / "bad", "ok\n\xff\xfe\n");
  EXPECT_FALSE(read_last_lines(dir.path() / "bad", 1));
  EXPECT_EQ(read_last_lines(dir.path() / "bad", 0), "");
}

}  // namespace
}  // namespace murmurpad::log
