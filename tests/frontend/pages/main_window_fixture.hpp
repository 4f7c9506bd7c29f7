// What the desktop checks of the main window's frame share: the application on a private desktop
// with an empty HOME, started by the test and driven through a `PageDriver`.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "page_driver.hpp"
#include "support/app_process.hpp"
#include "support/desktop_session.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::testing {

class MainWindowFixture : public ::testing::Test {
 protected:
  TempHome home;
  DesktopSession& desktop = shared_desktop();
  TempDir scratch;

  // A user who has already chosen how dictation runs: no onboarding overlay.
  void onboarded() { write_file(home.data_dir() / "onboarding_choice.json", "\"Cloud\""); }

  // The page shows its frame, with no onboarding over it.
  static void wait_for_frame(AppProcess& app, PageDriver& page) {
    using namespace std::chrono_literals;
    page.wait_until_ready();
    ASSERT_EQ(page.settle("main",
                          "!!document.querySelector('[data-nav=home]') && "
                          "!document.querySelector('[data-onboarding]')",
                          true, 20s),
              nlohmann::json({{"ok", true}}))
        << app.output();
  }

  static void stop(AppProcess& app) {
    using namespace std::chrono_literals;
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(20s), 0) << app.output();
  }
};

}  // namespace murmurpad::testing
