// Notifications through libnotify against a stand-in notification server on a private session
// bus, which records what it receives.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/linux/desktop/desktop_system_actions.hpp"
#include "support/desktop_session.hpp"
#include "support/notification_server.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::platform::desktop {
namespace {

using namespace std::chrono_literals;

using murmurpad::testing::FakeNotificationServer;

// The members are built in this order and destroyed in reverse, so the actions exist only while
// the private session is up.
class DesktopNotificationsTest : public ::testing::Test {
 protected:
  murmurpad::testing::TempHome home_;
  murmurpad::testing::DesktopSession desktop_;
  DesktopSystemActions actions_;
};

TEST_F(DesktopNotificationsTest, TextsArriveAsTheyAreWithQuotesAndControlCharacters) {
  FakeNotificationServer server(false);
  // The server must own its name on the bus before anything is sent, or the notification would
  // have no receiver.
  ASSERT_TRUE(server.owned());
  // Quotes, a command substitution and backticks would change if a shell took part on the way.
  const std::string title = "Say \"hi\"; $(rm -rf /) `x`";
  const std::string body = "line one\nline two\ttab 'single' \\ back <b>&</b>";
  ASSERT_TRUE(actions_.show_notification(title, body));
  EXPECT_EQ(server.received(), (std::vector<std::pair<std::string, std::string>>{{title, body}}));
}

TEST_F(DesktopNotificationsTest, AServerThatReadsMarkupGetsTheMessageEscaped) {
  FakeNotificationServer server(true);
  ASSERT_TRUE(server.owned());
  // Only the body is escaped: the title "<T>" arrives unchanged, while "<" in the body becomes
  // "&lt;".
  ASSERT_TRUE(actions_.show_notification("<T>", "a < b & \"c\""));
  EXPECT_EQ(
      server.received(),
      (std::vector<std::pair<std::string, std::string>>{{"<T>", "a &lt; b &amp; &quot;c&quot;"}}));
}

TEST_F(DesktopNotificationsTest, WithoutAServerTheFailureIsReported) {
  // No server is created in this test, so the private bus has nobody to take the notification.
  auto shown = actions_.show_notification("Title", "Body");
  ASSERT_FALSE(shown);
  EXPECT_TRUE(shown.error().starts_with("Failed to show notification: ")) << shown.error();
  EXPECT_EQ(actions_.music_play_pause().error(), "No media player found");
}

}  // namespace
}  // namespace murmurpad::platform::desktop
