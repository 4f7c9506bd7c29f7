// A restart asked for by a page: the application quits through its exit sequence and then the
// same program starts again with the same arguments, as the running instance.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "support/app_process.hpp"
#include "support/build_paths.hpp"
#include "support/desktop_session.hpp"
#include "support/eventually.hpp"
#include "support/temp_home.hpp"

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
  std::string output() const { return app.output(); }
  std::string log_text() const { return testing::daily_log_text(home.path()); }

  // What a crash of the application wrote, for a failure's message.
  std::string crash_logs() const {
    std::string text;
    std::error_code error;
    for (const auto& entry :
         fs::directory_iterator(home.path() / ".local/share/com.murmurpad.app/crashes", error)) {
      text += read_file(entry.path()).value_or("");
    }
    return text;
  }

  // Set-up has run this many times (once per start that became the running instance).
  std::size_t set_up() const { return count(log_text(), "✅ Screen monitor initialized"); }

  testing::TempHome home;
  testing::DesktopSession desktop;
  testing::TempDir scratch;
  testing::AppProcess app{testing::kRestartTestHost, {"--silent"}, scratch.path() / "app.out"};
};

TEST_F(ProcessRestart, TheProgramQuitsThroughItsExitSequenceAndStartsAgain) {
  ASSERT_TRUE(wait_for([&] { return set_up() == 1; }, 30s)) << output();
  const std::string image = "image " + std::to_string(app.pid()) + "\n";
  ASSERT_EQ(count(output(), image), 1u);

  app.signal(SIGHUP);
  ASSERT_TRUE(wait_for([&] { return set_up() == 2; }, 30s)) << output() << crash_logs();
  EXPECT_NE(output().find("restart answered null"), std::string::npos);
  // The program image started again in place of the old one, which ran its whole exit sequence
  // first (its last step restores the mute) and never ended on its own.
  EXPECT_EQ(count(output(), image), 2u) << output();
  const std::string log = log_text();
  const auto quit = log.find("✅ 静音守卫已清理");
  ASSERT_NE(quit, std::string::npos);
  EXPECT_LT(quit, log.rfind("✅ Screen monitor initialized"));
  EXPECT_EQ(app.wait(0ms), -1);  // still running
  // With the same arguments.
  const std::string arguments = std::string(testing::kRestartTestHost) + '\0' + "--silent" + '\0';
  EXPECT_EQ(read_file("/proc/" + std::to_string(app.pid()) + "/cmdline"), arguments);

  // The new start is an ordinary running instance: it quits with 0.
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(15s), 0) << output();
  EXPECT_EQ(count(output(), image), 2u);
}

}  // namespace
}  // namespace murmurpad
