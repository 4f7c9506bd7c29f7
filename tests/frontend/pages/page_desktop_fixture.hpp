// What the desktop checks of the pages share: the application on a private desktop with an
// empty HOME, driven through the test host's request lines (tests/app/app_test_host.cpp).
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "page_script_line.hpp"
#include "support/app_process.hpp"
#include "support/desktop_session.hpp"
#include "support/eventually.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::testing {

// The file: URI of a local path, as desktop programs hand files to each other.
inline std::string file_uri(const std::filesystem::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string text = uri != nullptr ? uri : "";
  g_free(uri);
  return text;
}

class PageDesktopFixture : public ::testing::Test {
 protected:
  using json = nlohmann::json;

  TempHome home;
  DesktopSession& desktop = shared_desktop();
  TempDir scratch;

  static bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    return eventually(done, bound, std::chrono::milliseconds(50));
  }

  // Runs a page expression in window `label` and answers {"ok": value} or {"err": value}.
  json script(AppProcess& app, const std::string& label, const std::string& expression) {
    return run_page_script(app, ++requests_, label, expression);
  }

  void emit(AppProcess& app, const std::string& event, const json& payload) {
    const std::string id = std::to_string(++requests_);
    app.send_line(id + " emit " + event + " " + payload.dump());
    ASSERT_TRUE(wait_for([&] { return app.output().find("answer " + id + " done") != std::string::npos; },
                         std::chrono::seconds(10)));
  }

  // The value of an expression once it equals `expected`, or its last value.
  json settle(AppProcess& app, const std::string& label, const std::string& expression,
              const json& expected, std::chrono::milliseconds bound = std::chrono::seconds(15)) {
    json last;
    wait_for(
        [&] {
          last = script(app, label, expression);
          return last == json{{"ok", expected}};
        },
        bound);
    return last;
  }

  // Reloads the main page after running `before` there, and waits for the new page: the marker set
  // before the reload tells the old document from the new one.
  void reload_page(AppProcess& app, const std::string& before = "0") {
    script(app, "main", "(" + before + ", window.__reloading = true, location.reload(), true)");
    ASSERT_EQ(settle(app, "main", "!window.__reloading && !!document.querySelector('[data-page=main]')", true,
                     std::chrono::seconds(40)),
              json({{"ok", true}}))
        << app.output();
  }

  // The main page is mounted past its loading skeleton.
  void wait_until_ready(AppProcess& app) {
    ASSERT_EQ(settle(app, "main", "!!document.querySelector('[data-page=main]')", true,
                     std::chrono::seconds(40)),
              json({{"ok", true}}))
        << app.output();
  }

 private:
  int requests_ = 0;
};

}  // namespace murmurpad::testing
