// A fatal signal sent to the running application on a private desktop, once its main window is
// shown and its web engine has run the main page (the engine installs its own handlers for some
// signals in front of crash capture's): the process ends with a crash log, and the next start
// comes up and lists that crash among its reports.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "frontend/pages/page_script_line.hpp"
#include "support/app_process.hpp"
#include "support/build_paths.hpp"
#include "support/desktop_session.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::crash {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::AppProcess;

struct SignalCase {
  int signal;
  const char* name;
};

class FatalSignalDesktop : public ::testing::TestWithParam<SignalCase> {
 protected:
  testing::TempHome home;
  testing::DesktopSession& desktop = testing::shared_desktop();
  testing::TempDir scratch;

  fs::path crash_dir() const { return home.path() / ".local/share/com.murmurpad.app/crashes"; }

  std::vector<fs::path> crash_logs() const {
    std::vector<fs::path> logs;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(crash_dir(), error)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("crash-") && name.ends_with(".log")) logs.push_back(entry.path());
    }
    return logs;
  }

  // A command called from the main page as the pages call it, once the page is mounted; null
  // when the page never came up.
  json call_from_main_page(AppProcess& app, const std::string& command) {
    json answer;
    const bool mounted = testing::wait_for(
        [&] {
          answer = testing::run_page_script(app, ++requests_, "main",
                                            "!!document.querySelector('[data-page=main]')");
          return answer == json{{"ok", true}};
        },
        60s);
    if (!mounted) return nullptr;
    return testing::run_page_script(app, ++requests_, "main",
                                    "window.__murmurpadProbe.call('" + command + "', {})");
  }

 private:
  int requests_ = 0;
};

TEST_P(FatalSignalDesktop, EndsTheApplicationWithACrashLogThatTheNextStartLists) {
  const SignalCase c = GetParam();
  {
    AppProcess app(testing::kAppTestHost, {}, scratch.path() / "crashed.out");
    // Any command answered from the page: the main window shows it, and the web engine is
    // running in the application.
    ASSERT_EQ(call_from_main_page(app, "get_platform"),
              json({{"ok", {{"status", "ok"}, {"data", "linux"}}}}))
        << app.output();
    app.signal(c.signal);
    // A handler looping on the signal keeps the process alive (and its bus name taken) for ever.
    EXPECT_EQ(app.wait(30s), 128 + c.signal) << app.output();
  }
  const std::vector<fs::path> logs = crash_logs();
  ASSERT_EQ(logs.size(), 1u);
  const std::string log = testing::read_file(logs[0]).value_or("");
  EXPECT_NE(log.find(std::string("Fatal signal ") + c.name), std::string::npos) << log;

  AppProcess again(testing::kAppTestHost, {}, scratch.path() / "again.out");
  const json listed = call_from_main_page(again, "list_crash_reports");
  ASSERT_EQ(listed["ok"]["status"], "ok") << listed << again.output();
  const json& reported = listed["ok"]["data"]["crash_logs"];
  ASSERT_EQ(reported.size(), 1u) << listed;
  EXPECT_EQ(reported[0]["file_name"], logs[0].filename().string()) << listed;
  again.signal(SIGTERM);
  EXPECT_EQ(again.wait(30s), 0) << again.output();
}

INSTANTIATE_TEST_SUITE_P(Signals, FatalSignalDesktop,
                         ::testing::Values(SignalCase{SIGSEGV, "SIGSEGV"},
                                           SignalCase{SIGBUS, "SIGBUS"}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace murmurpad::crash
