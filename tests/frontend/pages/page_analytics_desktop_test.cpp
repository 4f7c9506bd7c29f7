// The pages' own usage events in the real application: each goes from the page's browser client
// to PostHog and, as its GA4 twin, through the back end to GA4. Both services are stand-ins on
// this machine, with the test keys the back end's senders take next to a loopback base URL.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "page_desktop_fixture.hpp"
#include "support/build_paths.hpp"
#include "support/http_stand_in.hpp"

namespace murmurpad {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ScopedEnv;

class PageAnalyticsDesktop : public testing::PageDesktopFixture {
 protected:
  testing::HttpStandIn posthog;
  testing::HttpStandIn ga4;
  ScopedEnv posthog_url{"MURMURPAD_POSTHOG_BASE_URL", posthog.base_url()};
  ScopedEnv ga4_url{"MURMURPAD_GA4_BASE_URL", ga4.base_url()};
  ScopedEnv ga4_id{"MURMURPAD_GA4_MEASUREMENT_ID", "G-TEST123456"};
  ScopedEnv ga4_secret{"MURMURPAD_GA4_API_SECRET", "secret_of_twenty_two_c"};

  // GA4 events of that name received so far: the main page raises "settings opened" each time
  // it mounts, and its twin arrives as "settings_open".
  std::size_t ga4_events(const std::string& name) const {
    std::size_t count = 0;
    for (const auto& request : ga4.requests()) {
      if (request.path != "/mp/collect") continue;
      const json body = json::parse(request.body, nullptr, false);
      if (body.is_object() && body["events"][0]["name"] == name) ++count;
    }
    return count;
  }
};

TEST_F(PageAnalyticsDesktop, TheLocalSwitchKeepsThePageClientOffWhileTheTwinsStillGo) {
  ScopedEnv key("MURMURPAD_POSTHOG_PROJECT_KEY", "phc_testkey");
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  wait_until_ready(app);
  ASSERT_TRUE(wait_for([&] { return ga4_events("settings_open") == 1; }, 20s)) << app.output();
  // The page's client started with the key and sends its batch to the stand-in.
  ASSERT_TRUE(posthog.wait_for_requests(1, 30s)) << app.output();

  reload_page(app, "localStorage.setItem('analytics_disabled', 'true')");
  ASSERT_TRUE(wait_for([&] { return ga4_events("settings_open") == 2; }, 20s)) << app.output();
  std::this_thread::sleep_for(1s);  // what the first page sent as it unloaded has arrived
  const std::size_t before = posthog.requests().size();
  // Another start of the page with the switch still on: its twin goes out, nothing else does
  // within the client's flush interval of a few seconds.
  reload_page(app);
  ASSERT_TRUE(wait_for([&] { return ga4_events("settings_open") == 3; }, 20s)) << app.output();
  std::this_thread::sleep_for(6s);
  EXPECT_EQ(posthog.requests().size(), before);

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(20s), 0) << app.output();
}

TEST_F(PageAnalyticsDesktop, WithoutAKeyThePageStartsNoClient) {
  ScopedEnv no_key("MURMURPAD_POSTHOG_PROJECT_KEY", std::nullopt);
  testing::AppProcess app(testing::kAppTestHost, {}, scratch.path() / "app.out");
  wait_until_ready(app);
  EXPECT_EQ(script(app, "main", "window.__MURMURPAD__.analytics.posthogHost"), json({{"ok", ""}}));
  ASSERT_TRUE(wait_for([&] { return ga4_events("settings_open") == 1; }, 20s)) << app.output();
  std::this_thread::sleep_for(6s);
  EXPECT_TRUE(posthog.requests().empty());

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(20s), 0) << app.output();
}

}  // namespace
}  // namespace murmurpad
