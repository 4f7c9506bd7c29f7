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

// A notification server on its own thread; it answers every Notify and keeps the texts.
class FakeNotificationServer {
 public:
  explicit FakeNotificationServer(bool markup) : markup_(markup) {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, 10s, [this] { return owned_; });
  }
  ~FakeNotificationServer() {
    g_main_loop_quit(loop_);
    thread_.join();
  }
  bool owned() {
    std::lock_guard lock(mutex_);
    return owned_;
  }
  std::vector<std::pair<std::string, std::string>> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void run() {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    static const GDBusInterfaceVTable vtable = {
        &FakeNotificationServer::on_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0],
                                      &vtable, this, nullptr, nullptr);
    const guint owner = g_bus_own_name_on_connection(
        bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer self) {
          auto* server = static_cast<FakeNotificationServer*>(self);
          std::lock_guard lock(server->mutex_);
          server->owned_ = true;
          server->ready_.notify_all();
        },
        nullptr, this, nullptr);
    g_main_loop_run(loop_);
    g_bus_unown_name(owner);
    g_object_unref(bus);
    g_dbus_node_info_unref(node);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer self) {
    auto* server = static_cast<FakeNotificationServer*>(self);
    const std::string name = method;
    if (name == "GetCapabilities") {
      GVariantBuilder caps;
      g_variant_builder_init(&caps, G_VARIANT_TYPE("as"));
      g_variant_builder_add(&caps, "s", "body");
      if (server->markup_) g_variant_builder_add(&caps, "s", "body-markup");
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &caps));
    } else if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(ssss)", "fake", "test", "1", "1.2"));
    } else if (name == "Notify") {
      const gchar* summary = nullptr;
      const gchar* body = nullptr;
      g_variant_get_child(parameters, 3, "&s", &summary);
      g_variant_get_child(parameters, 4, "&s", &body);
      {
        std::lock_guard lock(server->mutex_);
        server->received_.emplace_back(summary, body);
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1U));
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  bool markup_;
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable ready_;
  bool owned_ = false;
  std::vector<std::pair<std::string, std::string>> received_;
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
  EXPECT_TRUE(actions_.music_play_pause().error().starts_with("Platform not supported"));
}

}  // namespace
}  // namespace murmurpad::platform::desktop
