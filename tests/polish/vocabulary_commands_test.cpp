// The vocabulary editor's save through the headless back end, on the real vocabulary file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "support/build_paths.hpp"
#include "support/headless_session.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::testing {
namespace {

using nlohmann::json;

json save(const std::string& vocabulary) {
  // Each save is a headless session of its own with one request, and the answer is looked up under
  // that request's id, 1.
  const HeadlessSession session = run_headless(
      kHeadlessProgram, {headless_request(1, "save_vocabulary", {{"vocabulary", vocabulary}})});
  const auto found = session.by_id.find(1);
  // A lost answer becomes a JSON string. It equals neither expected object, so the comparison
  // fails readably and the end iterator is not dereferenced.
  if (found == session.by_id.end() || found->second.empty()) return json("<no answer>");
  return found->second.front();
}

std::string lines(int count, const std::string& end = "") {
  std::string text;
  // Line feeds stand only between terms: lines(3) is "term0\nterm1\nterm2". A final one has to be
  // passed as end.
  for (int i = 0; i < count; ++i) text += (i == 0 ? "" : "\n") + ("term" + std::to_string(i));
  return text + end;
}

TEST(VocabularyCommands, TheTextIsStoredAsTypedWithinTheLineLimit) {
  TempHome home;
  const std::filesystem::path file = home.data_dir() / "vocabulary.txt";
  const json saved = json({{"id", 1}, {"ok", "Vocabulary saved successfully"}});
  const json refused =
      json({{"id", 1}, {"err", "Vocabulary cannot exceed 100 words (one per line)"}});

  EXPECT_EQ(save(" Zeta \r\n\nalpha\n"), saved);
  EXPECT_EQ(read_file(file), " Zeta \r\n\nalpha\n");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  EXPECT_EQ(save(lines(100, "\n")), saved) << "a final line feed starts no 101st line";
  EXPECT_EQ(save(lines(101)), refused);
  EXPECT_EQ(save(lines(100) + "\n\n"), refused) << "a blank line counts";
  // Both refused saves came after the accepted 100 lines, so this shows that a refusal leaves the
  // stored file untouched.
  EXPECT_EQ(read_file(file), lines(100, "\n"));
  EXPECT_EQ(save(""), saved);
  EXPECT_EQ(read_file(file), "");
}

}  // namespace
}  // namespace murmurpad::testing
