// Notifications through libnotify against a stand-in notification server on a private session
// bus, which records what it receives.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "fake_bus_service.hpp"
#include "platform/linux/desktop/desktop_system_actions.hpp"
#include "support/desktop_session.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::platform::desktop {
namespace {

using namespace std::chrono_literals;

constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)";

// A notification server that answers every Notify and keeps the texts.
class FakeNotificationServer {
 public:
  explicit FakeNotificationServer(bool markup)
      : service_("org.freedesktop.Notifications", "/org/freedesktop/Notifications", kIntrospection,
                 [this, markup](const std::string& method, GVariant* parameters,
                                GDBusMethodInvocation* invocation) {
                   answer(markup, method, parameters, invocation);
                 }) {}
  bool owned() { return service_.owned(); }
  std::vector<std::pair<std::string, std::string>> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void answer(bool markup, const std::string& method, GVariant* parameters,
              GDBusMethodInvocation* invocation) {
    if (method == "GetCapabilities") {
      GVariantBuilder caps;
      g_variant_builder_init(&caps, G_VARIANT_TYPE("as"));
      g_variant_builder_add(&caps, "s", "body");
      if (markup) g_variant_builder_add(&caps, "s", "body-markup");
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &caps));
    } else if (method == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(ssss)", "fake", "test", "1", "1.2"));
    } else if (method == "Notify") {
      const gchar* summary = nullptr;
      const gchar* body = nullptr;
      g_variant_get_child(parameters, 3, "&s", &summary);
      g_variant_get_child(parameters, 4, "&s", &body);
      {
        std::lock_guard lock(mutex_);
        received_.emplace_back(summary, body);
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1U));
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> received_;
  FakeBusService service_;  // last: stopped first
};

class DesktopNotificationsTest : public ::testing::Test {
 protected:
  murmurpad::testing::TempHome home_;
  murmurpad::testing::DesktopSession desktop_;
  DesktopSystemActions actions_;
};

TEST_F(DesktopNotificationsTest, TextsArriveAsTheyAreWithQuotesAndControlCharacters) {
  FakeNotificationServer server(false);
  ASSERT_TRUE(server.owned());
  const std::string title = "Say \"hi\"; $(rm -rf /) `x`";
  const std::string body = "line one\nline two\ttab 'single' \\ back <b>&</b>";
  ASSERT_TRUE(actions_.show_notification(title, body));
  EXPECT_EQ(server.received(), (std::vector<std::pair<std::string, std::string>>{{title, body}}));
}

TEST_F(DesktopNotificationsTest, AServerThatReadsMarkupGetsTheMessageEscaped) {
  FakeNotificationServer server(true);
  ASSERT_TRUE(server.owned());
  ASSERT_TRUE(actions_.show_notification("<T>", "a < b & \"c\""));
  EXPECT_EQ(
      server.received(),
      (std::vector<std::pair<std::string, std::string>>{{"<T>", "a &lt; b &amp; &quot;c&quot;"}}));
}

TEST_F(DesktopNotificationsTest, WithoutAServerTheFailureIsReported) {
  auto shown = actions_.show_notification("Title", "Body");
  ASSERT_FALSE(shown);
  EXPECT_TRUE(shown.error().starts_with("Failed to show notification: ")) << shown.error();
  EXPECT_EQ(actions_.music_play_pause().error(), "No media player found");
}

}  // namespace
}  // namespace murmurpad::platform::desktop
