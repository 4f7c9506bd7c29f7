/*
 * Checks the per-path file lock inside one process, between threads and between processes. The
 * first tests cover lock identity, creation, release and error texts. The process tests use
 * flock(1) as an independent partner, once to hold the lock against a settings write and once to
 * probe a lock held here. The last two run writers and readers in a parent and a forked child at
 * once and count every read that is not one whole pattern.
 */
#include "os/file_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/settings_text.hpp"
#include "os/atomic_file.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using murmurpad::testing::TempDir;
using os::get_file_lock;
using os::lock_file_path;
using os::remove_file_locked;
using os::with_file_lock;

TEST(FileLockTest, EverySpellingOfAPathSharesOneLockObject) {
  TempDir dir;
  auto plain = get_file_lock(dir.path() / "analytics_enabled.txt");
  // Joined as strings, because the path operator would not produce the double slash.
  auto doubled = get_file_lock(dir.path().string() + "//analytics_enabled.txt");
  auto dotted = get_file_lock(dir.path() / "." / "analytics_enabled.txt");
  auto other = get_file_lock(dir.path() / "auto_start.txt");
  ASSERT_TRUE(plain && doubled && dotted && other);
  // Compares the addresses of the lock objects, so the spellings must share one object and not
  // merely have equal ones.
  EXPECT_EQ(plain->get(), doubled->get());
  EXPECT_EQ(plain->get(), dotted->get());
  EXPECT_NE(plain->get(), other->get());
}

TEST(FileLockTest, FirstUseCreatesTheDirectoryAndLockFileButNotTheSettingsFile) {
  TempDir dir;
  const fs::path path = dir.path() / "missing" / "deeper" / "analytics_enabled.txt";
  ASSERT_TRUE(get_file_lock(path));
  EXPECT_TRUE(fs::is_directory(path.parent_path()));
  EXPECT_TRUE(fs::is_regular_file(path.parent_path() / "analytics_enabled.txt.lock"));
  EXPECT_FALSE(fs::exists(path));
}

TEST(FileLockTest, LockedRemovalDeletesTheFileAndKeepsTheLockFile) {
  TempDir dir;
  const fs::path path = dir.path() / "api_provider.txt";
  murmurpad::testing::write_file(path, "groq");
  remove_file_locked(path, path);
  EXPECT_FALSE(fs::exists(path));
  // The lock file has to stay: if it were unlinked, one process could hold a lock on the old inode
  // while another locks a new file of the same name.
  EXPECT_TRUE(fs::exists(lock_file_path(path)));
  // Removing what is not there is not an error.
  remove_file_locked(path, path);
}

TEST(FileLockTest, ALockThatCannotBeCreatedIsAnErrorAndTheBodyDoesNotRun) {
  TempDir dir;
  murmurpad::testing::write_file(dir.path() / "plain_file", "x");
  // A directory sits where the lock file belongs, so opening that file for writing fails.
  fs::create_directories(dir.path() / "locked_out.txt.lock");
  // In order: the parent is a regular file, the name has 305 characters where common file systems
  // allow 255, and the lock path is a directory.
  const struct {
    fs::path path;
    std::string cause;
  } cases[] = {
      {dir.path() / "plain_file" / "analytics_enabled.txt", "Not a directory"},
      {dir.path() / (std::string(300, 'a') + ".json"), "File name too long"},
      {dir.path() / "locked_out.txt", "Is a directory"},
  };
  for (const auto& [path, cause] : cases) {
    bool ran = false;
    Result<> locked = with_file_lock(path, [&] { ran = true; });
    ASSERT_FALSE(locked) << path;
    EXPECT_EQ(locked.error(), "Failed to create file lock: " + cause);
    EXPECT_FALSE(ran);
    // The settings helpers answer with it.
    EXPECT_EQ(
        write_settings_file(path, "true", "Analytics setting"),
        Result<>(fail("Failed to write Analytics setting: Failed to create file lock: " + cause)));
    // Taken directly, the lock reports the bare cause; the prefix about writing the setting comes
    // from the settings helper.
    EXPECT_EQ(os::lock_file(path).error(), "Failed to create file lock: " + cause);
  }
}

TEST(FileLockTest, TheLockIsFreeAgainOnceItsGuardIsGone) {
  TempDir dir;
  const fs::path path = dir.path() / "a.txt";
  {
    Result<os::FileLockGuard> guard = os::lock_file(path);
    ASSERT_TRUE(guard) << guard.error();
    // Ownership moves to the inner guard, which goes away at the end of the block. If the lock
    // were still held, the calls below would wait for it.
    os::FileLockGuard moved = std::move(*guard);
  }
  // A plain return value is wrapped in a Result, while a body that already returns a Result has it
  // passed on without a second layer.
  EXPECT_EQ(with_file_lock(path, [] { return 5; }), Result<int>(5));
  EXPECT_EQ(with_file_lock(path, []() -> Result<int> { return fail("body"); }),
            Result<int>(fail("body")));
}

TEST(FileLockTest, BodiesOnOnePathNeverOverlapAcrossThreads) {
  TempDir dir;
  const fs::path path = dir.path() / "shortcuts.json";
  // Counts the bodies running right now; the other counter keeps the highest number ever seen.
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        with_file_lock(path, [&] {
          const int now = ++inside;
          int seen = most.load();
          // Raises the maximum without losing a concurrent update: a failed exchange reloads seen,
          // and the loop ends once the stored value is at least now. If two bodies overlapped, the
          // second would get 2 and the final check would fail.
          while (now > seen && !most.compare_exchange_weak(seen, now)) {
          }
          // Gives other threads a chance to enter while this body is still counted.
          std::this_thread::yield();
          --inside;
        });
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(most.load(), 1);
}

TEST(FileLockTest, LocksOfDifferentPathsAreIndependent) {
  TempDir dir;
  bool other_ran = false;
  // Declared outside the body because the destructor of such a future waits for its task. Inside,
  // it would wait while a.txt is still held, and if the locks were not independent the test would
  // hang instead of failing.
  std::future<void> other;
  with_file_lock(dir.path() / "a.txt", [&] {
    other = std::async(std::launch::async,
                       [&] { with_file_lock(dir.path() / "b.txt", [&] { other_ran = true; }); });
    // While a.txt is held, b.txt can be taken.
    EXPECT_EQ(other.wait_for(10s), std::future_status::ready);
  });
  other.get();
  EXPECT_TRUE(other_ran);
}

// Another process holding the advisory lock with util-linux flock(1): `flock
// <lock> cat` keeps it until cat's standard input is closed.
class LockHolder {
 public:
  // Returns as soon as the child is forked, possibly before the lock is taken, so callers must
  // poll for it.
  explicit LockHolder(const fs::path& lock_file) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    // The read end becomes the child's standard input. The child must close its own copy of the
    // write end, or cat would keep the pipe open itself and never see the end of input.
    if (pid_ == 0) {
      ::dup2(fds[0], STDIN_FILENO);
      ::close(fds[0]);
      ::close(fds[1]);
      ::execlp("flock", "flock", lock_file.c_str(), "cat", static_cast<char*>(nullptr));
      // Reached only if flock could not be started. _Exit leaves without running the exit handlers
      // copied from the parent.
      std::_Exit(127);
    }
    ::close(fds[0]);
    release_fd_ = fds[1];
  }
  ~LockHolder() {
    // Release comes first: cat ends only when the pipe closes, so waiting before that would block
    // forever.
    release();
    wait();
  }

  void release() {
    if (release_fd_ >= 0) ::close(release_fd_);
    // Makes a second call harmless. Otherwise the destructor could close a descriptor number that
    // has since been reused.
    release_fd_ = -1;
  }
  int wait() {
    // Reaps the child once and keeps its raw status for later calls. The test also stops waitpid
    // from being called with -1, which would mean any child.
    if (pid_ > 0) {
      ::waitpid(pid_, &status_, 0);
      pid_ = -1;
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int release_fd_ = -1;
  int status_ = -1;
};

// True once some other open file description holds the exclusive lock of the
// file.
bool held_elsewhere(const fs::path& lock_file) {
  // flock locks belong to an open file description, so this fresh one conflicts with a holder in
  // any process, including this one.
  const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // Only EWOULDBLOCK means that someone holds the lock; other failures count as not held.
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // also drops the lock if we got it
  return held;
}

TEST(FileLockProcessTest, WriterWaitsWhileAnotherProcessHoldsTheLockFile) {
  TempDir dir;
  const fs::path path = dir.path() / "analytics_enabled.txt";
  LockHolder holder(lock_file_path(path));
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // Without this wait the writer could finish before flock(1) has the lock, and the test would
  // fail for the wrong reason. A probe that gets the lock drops it at once, and flock(1) simply
  // waits for it.
  while (!held_elsewhere(lock_file_path(path))) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "flock(1) never took the lock";
    std::this_thread::sleep_for(5ms);
  }

  std::atomic<bool> done{false};
  auto writer = std::async(std::launch::async, [&] {
    auto written = write_settings_file(path, "false", "Analytics setting");
    done = true;
    return written;
  });
  // Time for the writer to reach the lock. If it is too short, a broken lock might pass, but a
  // working one cannot fail.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(done.load()) << "the write went ahead while another process held the lock";
  EXPECT_FALSE(fs::exists(path));

  holder.release();
  const int status = holder.wait();
  // flock(1) passes on the status of cat, so 0 shows that the holder really ran and ended
  // normally.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(writer.get());
  EXPECT_EQ(murmurpad::testing::read_file(path), "false");
}

TEST(FileLockProcessTest, OurLockIsVisibleToOtherProcesses) {
  TempDir dir;
  const fs::path path = dir.path() / "auto_start.txt";
  // Runs flock(1) without waiting: 0 means it got the lock, 1 that the lock was taken, 127 that
  // flock could not be started, and -1 that the child did not exit normally.
  auto try_lock_elsewhere = [&] {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::execlp("flock", "flock", "-n", lock_file_path(path).c_str(), "true",
               static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  with_file_lock(path, [&] { EXPECT_EQ(try_lock_elsewhere(), 1); });
  EXPECT_EQ(try_lock_elsewhere(), 0);
}

constexpr std::size_t kPatternSize = 1 << 20;

bool is_whole_pattern(const std::string& text) {
  // The size is compared first, so text[0] is read only from a text that is not empty.
  return text.size() == kPatternSize && text.find_first_not_of(text[0]) == std::string::npos;
}

using WriteFn = Result<> (*)(const fs::path&, const std::string&);
using ReadFn = std::optional<std::string> (*)(const fs::path&);

// A writer that relies on the lock alone: truncate, then write in two halves.
Result<> write_in_place_locked(const fs::path& path, const std::string& text) {
  return with_file_lock(path, [&]() -> Result<> {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const auto half = static_cast<std::streamsize>(text.size() / 2);
    // The flush puts half a pattern into the file, and the yield after it gives a reader that
    // ignores the lock time to see it.
    out.write(text.data(), half).flush();
    std::this_thread::yield();
    out.write(text.data() + half, static_cast<std::streamsize>(text.size()) - half);
    if (!out) return fail("write failed");
    return {};
  });
}

std::optional<std::string> read_locked(const fs::path& path) {
  auto text = read_text_file_locked(path, "test file");
  // Folds two cases into nullopt: the read failed, or it succeeded without finding a text.
  return text ? *text : std::nullopt;
}

std::optional<std::string> read_unlocked(const fs::path& path) {
  auto bytes = os::read_file(path);
  return bytes ? std::optional(*bytes) : std::nullopt;
}

Result<> write_settings(const fs::path& path, const std::string& text) {
  return write_settings_file(path, text, "test file");
}

// Three writers store 1 MiB of one letter each time while two readers check
// that every read is one whole pattern. Returns the number of failed writes and
// bad reads.
int hammer(const fs::path& path, char first_letter, WriteFn write, ReadFn read) {
  std::atomic<int> bad{0};
  std::atomic<int> writers_left{3};
  std::vector<std::thread> threads;
  for (int w = 0; w < 3; ++w) {
    // The letter is computed and copied while the thread is being created, because w changes with
    // the next turn of the loop.
    threads.emplace_back([&, letter = static_cast<char>(first_letter + w)] {
      const std::string pattern(kPatternSize, letter);
      for (int round = 0; round < 8; ++round) {
        if (!write(path, pattern)) ++bad;
      }
      --writers_left;
    });
  }
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      // The condition comes last, so each reader checks at least one text even if the writers are
      // already done.
      do {
        auto text = read(path);
        // A missing file counts as bad too, so the caller must create it with a whole pattern
        // beforehand.
        if (!text || !is_whole_pattern(*text)) ++bad;
      } while (writers_left > 0);
    });
  }
  for (auto& thread : threads) thread.join();
  return bad.load();
}

// Runs the hammer in this process and in a forked child at the same time.
void hammer_in_two_processes(WriteFn write, ReadFn read) {
  TempDir dir;
  const fs::path path = dir.path() / "vocabulary.txt";
  // Seeded without the lock: the child must open its own lock descriptor, not
  // inherit ours.
  murmurpad::testing::write_file(path, std::string(kPatternSize, 'S'));

  // Forked before this function starts any threads, so the child does not inherit a lock held by a
  // thread that no longer exists there.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child writes a, b and c while the parent writes A, B and C. It reports just 0 or 1,
  // because an exit status keeps only eight bits and a count of 256 would look like success.
  if (child == 0) std::_Exit(hammer(path, 'a', write, read) == 0 ? 0 : 1);

  EXPECT_EQ(hammer(path, 'A', write, read), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child saw a bad read";
  auto last = murmurpad::testing::read_file(path);
  ASSERT_TRUE(last);
  EXPECT_TRUE(is_whole_pattern(*last));
}

TEST(FileLockProcessTest, LockedReadersNeverSeeAWriteInProgressOfAnyThreadOrProcess) {
  // This writer truncates the file in place, so only a lock taken on both sides can hide the
  // unfinished state.
  hammer_in_two_processes(write_in_place_locked, read_locked);
}

TEST(FileLockProcessTest, SettingsWritesAreWholeEvenToReadersThatDoNotLock) {
  // The reverse case: the reader takes no lock, so the settings write itself must never expose a
  // partial file.
  hammer_in_two_processes(write_settings, read_unlocked);
}

}  // namespace
}  // namespace murmurpad::core
