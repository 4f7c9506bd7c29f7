// A restart asked for by a page: the application quits through its exit sequence and then the
// same program starts again with the same arguments, as the running instance.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "support/desktop_session.hpp"
#include "support/eventually.hpp"
#include "support/temp_home.hpp"

extern char** environ;

namespace murmurpad {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;

// The conditions read files and run processes: polled every 50 ms.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  return testing::eventually(done, bound, 50ms);
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

class ProcessRestart : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LSAN_OPTIONS", "suppressions=" MURMURPAD_LSAN_DESKTOP_SUPP ":print_suppressions=0", 1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    char program[] = MURMURPAD_RESTART_TEST_HOST;
    char silent[] = "--silent";
    char* argv[] = {program, silent, nullptr};
    ASSERT_EQ(posix_spawn(&pid_, program, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }

  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  std::string output() const { return read_file(output_).value_or(""); }

  std::string log_text() const {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char name[64];
    std::strftime(name, sizeof name, "murmurpad.%Y-%m-%d.log", &utc);
    return read_file(home.path() / ".local/state/com.murmurpad.app/logs" / name).value_or("");
  }

  // What a crash of the application wrote, for a failure's message.
  std::string crash_logs() const {
    std::string text;
    std::error_code error;
    for (const auto& entry :
         fs::directory_iterator(home.path() / ".local/state/com.murmurpad.app/crashes", error)) {
      text += read_file(entry.path()).value_or("");
    }
    return text;
  }

  // Set-up has run this many times (once per start that became the running instance).
  std::size_t set_up() const { return count(log_text(), "✅ Screen monitor initialized"); }

  testing::TempHome home;
  testing::DesktopSession desktop;
  testing::TempDir scratch;
  testing::ScopedEnv no_compositing{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"};
  fs::path output_ = scratch.path() / "app.out";
  pid_t pid_ = 0;
};

TEST_F(ProcessRestart, TheProgramQuitsThroughItsExitSequenceAndStartsAgain) {
  ASSERT_TRUE(wait_for([&] { return set_up() == 1; }, 30s)) << output();
  const std::string image = "image " + std::to_string(pid_) + "\n";
  ASSERT_EQ(count(output(), image), 1u);

  ASSERT_EQ(kill(pid_, SIGHUP), 0);
  ASSERT_TRUE(wait_for([&] { return set_up() == 2; }, 30s)) << output() << crash_logs();
  EXPECT_NE(output().find("restart answered null"), std::string::npos);
  // The program image started again in place of the old one, which ran its whole exit sequence
  // first (its last step restores the mute) and never ended on its own.
  EXPECT_EQ(count(output(), image), 2u) << output();
  const std::string log = log_text();
  const auto quit = log.find("✅ 静音守卫已清理");
  ASSERT_NE(quit, std::string::npos);
  EXPECT_LT(quit, log.rfind("✅ Screen monitor initialized"));
  int status = 0;
  EXPECT_EQ(waitpid(pid_, &status, WNOHANG), 0);
  // With the same arguments.
  const std::string arguments = std::string(MURMURPAD_RESTART_TEST_HOST) + '\0' + "--silent" + '\0';
  EXPECT_EQ(read_file("/proc/" + std::to_string(pid_) + "/cmdline"), arguments);

  // The new start is an ordinary running instance: it quits with 0.
  kill(pid_, SIGTERM);
  ASSERT_TRUE(wait_for([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 15s));
  pid_ = 0;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output();
  EXPECT_EQ(count(output(), image), 2u);
}

}  // namespace
}  // namespace murmurpad
