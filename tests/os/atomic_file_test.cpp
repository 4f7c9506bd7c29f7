#include "os/atomic_file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "support/temp_home.hpp"

namespace murmurpad::os {
namespace {

namespace fs = std::filesystem;
using murmurpad::testing::TempDir;
using ::testing::MatchesRegex;

mode_t permissions(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::size_t entries_in(const fs::path& dir) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

class UmaskGuard {
 public:
  explicit UmaskGuard(mode_t mask) : old_(::umask(mask)) {}
  ~UmaskGuard() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(AtomicFile, WritesAndReplacesLeavingNoTemporaryFiles) {
  TempDir dir;
  const fs::path path = dir.path() / "settings.json";
  ASSERT_TRUE(write_file_atomic(path, "first"));
  EXPECT_EQ(read_file(path), "first");
  ASSERT_TRUE(write_file_atomic(path, std::string("sec\0nd", 6)));
  EXPECT_EQ(read_file(path), std::string("sec\0nd", 6));
  ASSERT_TRUE(write_file_atomic(path, ""));
  EXPECT_EQ(read_file(path), "");
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(AtomicFile, ModeIsExactWhateverTheUmask) {
  TempDir dir;
  {
    UmaskGuard umask(022);
    ASSERT_TRUE(write_file_atomic(dir.path() / "key", "secret"));
    EXPECT_EQ(permissions(dir.path() / "key"), 0600u);
  }
  {
    UmaskGuard umask(077);
    ASSERT_TRUE(write_file_atomic(dir.path() / "shared", "x", 0644));
    EXPECT_EQ(permissions(dir.path() / "shared"), 0644u);
  }
  // Replacing a file that was readable by others makes it private again.
  ::chmod((dir.path() / "shared").c_str(), 0666);
  ASSERT_TRUE(write_file_atomic(dir.path() / "shared", "y"));
  EXPECT_EQ(permissions(dir.path() / "shared"), 0600u);
}

TEST(AtomicFile, ConcurrentReaderNeverSeesAMix) {
  TempDir dir;
  const fs::path path = dir.path() / "big";
  constexpr std::size_t kSize = 1 << 20;
  ASSERT_TRUE(write_file_atomic(path, std::string(kSize, 'a')));

  std::atomic<bool> done = false;
  std::atomic<int> bad_reads = 0;
  std::atomic<int> reads = 0;
  std::thread reader([&] {
    // One more read after the writer finished, so the loop always reads at least once.
    for (bool last = false; !last;) {
      last = done.load();
      auto content = read_file(path);
      ++reads;
      if (!content || content->size() != kSize ||
          content->find_first_not_of((*content)[0]) != std::string::npos) {
        ++bad_reads;
      }
    }
  });
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(write_file_atomic(path, std::string(kSize, static_cast<char>('a' + i % 26))));
  }
  done = true;
  reader.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(bad_reads.load(), 0);
}

TEST(AtomicFile, MissingDirectoryFailsWithTheTemporaryPath) {
  TempDir dir;
  auto written = write_file_atomic(dir.path() / "absent/settings.json", "x");
  ASSERT_FALSE(written);
  EXPECT_THAT(
      written.error(),
      MatchesRegex("open " + dir.path().string() +
                   "/absent/\\.settings\\.json\\.tmp-[0-9a-f]+: No such file or directory"));
}

TEST(AtomicFile, FailedRenameLeavesTargetAndRemovesTemporary) {
  TempDir dir;
  const fs::path target = dir.path() / "occupied";
  fs::create_directory(target);
  murmurpad::testing::write_file(target / "inside", "kept");
  auto written = write_file_atomic(target, "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "rename " + target.string() + ": Is a directory");
  EXPECT_EQ(read_file(target / "inside"), "kept");
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(AtomicFile, FailedWriteLeavesTargetAndRemovesTemporary) {
  TempDir dir;
  const fs::path target = dir.path() / "settings.json";
  ASSERT_TRUE(write_file_atomic(target, "old content"));

  // A file size limit makes the write itself fail part-way through.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit old_limit = limit;
  limit.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  auto written = write_file_atomic(target, std::string(100000, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &old_limit);

  ASSERT_FALSE(written);
  EXPECT_THAT(written.error(),
              MatchesRegex("write .*/\\.settings\\.json\\.tmp-[0-9a-f]+: File too large"));
  EXPECT_EQ(read_file(target), "old content");
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(AtomicFile, ReadFileReportsTheCause) {
  TempDir dir;
  auto missing = read_file(dir.path() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "No such file or directory");
  EXPECT_EQ(missing.error().kind, ErrorKind::failed);
  auto directory = read_file(dir.path());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().text, "Is a directory");
}

// What would never end or is larger than its kind is refused at once, without a wait and
// without reading it.
TEST(AtomicFile, ReadFileRefusesWhatIsNoRegularFileOrTooLarge) {
  TempDir dir;
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path zero = dir.path() / "zero";
  fs::create_symlink("/dev/zero", zero);
  const fs::path sparse = dir.path() / "sparse";
  ASSERT_TRUE(write_file_atomic(sparse, "x"));
  ASSERT_EQ(::truncate(sparse.c_str(), 6LL << 30), 0);
  const fs::path full = dir.path() / "full";
  ASSERT_TRUE(write_file_atomic(full, std::string(10, 'a')));
  const struct {
    fs::path path;
    std::size_t limit;
    const char* text;
  } cases[] = {
      {fifo, kSettingsFileLimit, "not a regular file"},
      {zero, kHistoryFileLimit, "not a regular file"},
      {sparse, kHistoryFileLimit, "larger than 268435456 bytes"},
      {full, 9, "larger than 9 bytes"},
  };
  for (const auto& c : cases) {
    auto read = read_file(c.path, c.limit);
    ASSERT_FALSE(read) << c.path;
    EXPECT_EQ(read.error().kind, ErrorKind::unfit_file) << c.path;
    EXPECT_EQ(read.error().text, c.text) << c.path;
  }
  EXPECT_EQ(read_file(full, 10), std::string(10, 'a'));
}

}  // namespace
}  // namespace murmurpad::os
