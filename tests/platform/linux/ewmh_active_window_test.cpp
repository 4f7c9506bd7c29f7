// The front application and its window from EWMH, on a private X server with a window manager.
#include "platform/linux/desktop/ewmh_active_window.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "os/process.hpp"
#include "support/desktop_session.hpp"
#include "support/temp_home.hpp"

// POSIX leaves this declaration to the program. It is passed on so the child sees the environment
// of the private session.
extern char** environ;

namespace murmurpad::platform::desktop {
namespace {

using namespace std::chrono_literals;
using murmurpad::testing::DesktopSession;
using murmurpad::testing::TempHome;

// A window of another program, ended with the test.
class OtherWindow {
 public:
  explicit OtherWindow(std::vector<std::string> argv) {
    // posix_spawnp wants a null-terminated array of mutable pointers. They point into argv, which
    // lives until the constructor ends.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    // Failure is reported as a non-zero return value, and -1 then marks that there is no child.
    if (posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
  }
  ~OtherWindow() {
    // The guard matters because kill with -1 would signal every process this user may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Collects the ended child so that no zombie remains.
    waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

std::string xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto result = os::run_process(argv);
  return result && result->success() ? result->stdout_data : std::string();
}

TEST(EwmhActiveWindowTest, TheFrontWindowsApplicationTitleAndFrame) {
  TempHome home;
  DesktopSession desktop;
  EwmhActiveWindow service;
  const std::string title = "Notes \"draft\" | 2 — ünïcode";
  OtherWindow other({"xmessage", "-title", title, "-geometry", "300x120+200+150", "hello"});
  ASSERT_GT(other.pid(), 0);

  std::optional<FrontApp> front;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // The window appears and becomes active some time after the spawn, so the loop reads, activates
  // and waits 50 ms until the title matches or 10 seconds pass.
  while (std::chrono::steady_clock::now() < deadline) {
    front = service.frontmost_app_and_title();
    if (front && front->window_title == title) break;
    xdotool({"search", "--sync", "--name", "Notes", "windowactivate"});
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(front);
  // The application name is "Xmessage", with a capital that the started command lacks.
  EXPECT_EQ(front->app_name, "Xmessage");
  EXPECT_EQ(front->window_title, title);

  auto bounds = service.frontmost_window_bounds();
  ASSERT_TRUE(bounds);
  // The frame the window manager adds makes the window larger, never smaller.
  EXPECT_GE(bounds->width, 300.0);
  EXPECT_GE(bounds->height, 120.0);
  // The upper limits allow less than 100 pixels for the frame in each direction, which rules out
  // the bounds of the whole screen.
  EXPECT_LT(bounds->width, 400.0);
  EXPECT_LT(bounds->height, 220.0);
  EXPECT_GE(bounds->x, 0.0);
  EXPECT_GE(bounds->y, 0.0);
  EXPECT_FALSE(service.active_window_text());
}

TEST(EwmhActiveWindowTest, NothingIsAnsweredWithoutAnActiveWindowOrAnXServer) {
  TempHome home;
  {
    // The session has no window of its own opened by the test. The block ends it before the
    // display variable is removed.
    DesktopSession desktop;
    EwmhActiveWindow service;
    EXPECT_FALSE(service.frontmost_app_and_title());
    EXPECT_FALSE(service.frontmost_window_bounds());
  }
  // Passing no value removes DISPLAY, so the new service has no server to connect to and must
  // answer empty.
  murmurpad::testing::ScopedEnv no_display("DISPLAY", std::nullopt);
  EwmhActiveWindow service;
  EXPECT_FALSE(service.frontmost_app_and_title());
  EXPECT_FALSE(service.frontmost_window_bounds());
}

}  // namespace
}  // namespace murmurpad::platform::desktop
