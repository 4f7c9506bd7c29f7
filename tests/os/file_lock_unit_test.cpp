#include <gtest/gtest.h>

#include <string>

#include "os/file_lock.hpp"

namespace murmurpad::os {
namespace {

TEST(LockFilePathTest, NamesTheCompanionFileInTheSameDirectory) {
  struct Case {
    std::string path;
    std::string lock;
  };
  const Case cases[] = {
      // The whole name, extension included, gets ".lock" appended; nothing is
      // replaced.
      {"/s/analytics_enabled.txt", "/s/analytics_enabled.txt.lock"},
      {"/s/shortcuts.json", "/s/shortcuts.json.lock"},
      {"/s/noextension", "/s/noextension.lock"},
      {"relative.txt", "relative.txt.lock"},
      {"dir/relative.txt", "dir/relative.txt.lock"},
      // Spellings of the same file share one lock file.
      {"/s//a.txt", "/s/a.txt.lock"},
      {"/s/./a.txt", "/s/a.txt.lock"},
      {"/s/a.txt/", "/s/a.txt.lock"},
      {"/s/a.txt/.", "/s/a.txt.lock"},
      {"./a.txt", "a.txt.lock"},
      // No final name: ".lock" in the parent; the root has no parent.
      {"/s/sub/..", "/s/sub/.lock"},
      {"..", ".lock"},
      {"/", ".lock"},
      {"", ".lock"},
      // Bytes that are not UTF-8 become U+FFFD in the lock file's name.
      {"/s/bad\xff.txt", "/s/bad\xEF\xBF\xBD.txt.lock"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lock_file_path(c.path).string(), c.lock) << "path: " << c.path;
  }
}

}  // namespace
}  // namespace murmurpad::os
