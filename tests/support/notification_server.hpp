// A stand-in notification server (org.freedesktop.Notifications) on the test's session bus: it
// answers every Notify and keeps the title, body and actions it received, and, as a user's click
// does, invokes an action of a notification it showed (ActionInvoked, then NotificationClosed).
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_bus_service.hpp"

namespace murmurpad::testing {

inline constexpr const char* kNotificationsIntrospection = R"(<node>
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
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

// One notification as the server received it; `actions` pairs each action's key with its label.
struct ReceivedNotification {
  std::uint32_t id = 0;
  std::string summary;
  std::string body;
  std::vector<std::pair<std::string, std::string>> actions;
};

// A notification server that answers every Notify and keeps the texts.
class FakeNotificationServer {
 public:
  explicit FakeNotificationServer(bool markup)
      : service_("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                 kNotificationsIntrospection,
                 [this, markup](const std::string& method, GVariant* parameters,
                                GDBusMethodInvocation* invocation) {
                   answer(markup, method, parameters, invocation);
                 }) {}
  bool owned() { return service_.owned(); }
  std::vector<std::pair<std::string, std::string>> received() {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, std::string>> texts;
    for (const ReceivedNotification& notification : notifications_) {
      texts.emplace_back(notification.summary, notification.body);
    }
    return texts;
  }
  std::vector<ReceivedNotification> notifications() {
    std::lock_guard lock(mutex_);
    return notifications_;
  }

  // Invokes the action `key` of notification `id` and closes it (reason 2: dismissed by the
  // user), as a server does when the user clicks the action; false for a notification it never
  // showed.
  bool invoke_action(std::uint32_t id, const std::string& key) {
    GDBusConnection* bus = nullptr;
    std::string sender;
    {
      std::lock_guard lock(mutex_);
      for (const ReceivedNotification& notification : notifications_) {
        if (notification.id == id) bus = client_bus_;
      }
      sender = client_;
    }
    if (bus == nullptr) return false;
    const bool invoked = g_dbus_connection_emit_signal(
        bus, sender.c_str(), "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
        "ActionInvoked", g_variant_new("(us)", id, key.c_str()), nullptr);
    const bool closed = g_dbus_connection_emit_signal(
        bus, sender.c_str(), "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
        "NotificationClosed", g_variant_new("(uu)", id, 2U), nullptr);
    return invoked && closed;
  }

  ~FakeNotificationServer() {
    if (client_bus_ != nullptr) g_object_unref(client_bus_);
  }

 private:
  void answer(bool markup, const std::string& method, GVariant* parameters,
              GDBusMethodInvocation* invocation) {
    if (method == "GetCapabilities") {
      GVariantBuilder caps;
      g_variant_builder_init(&caps, G_VARIANT_TYPE("as"));
      g_variant_builder_add(&caps, "s", "body");
      g_variant_builder_add(&caps, "s", "actions");
      if (markup) g_variant_builder_add(&caps, "s", "body-markup");
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &caps));
    } else if (method == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(ssss)", "fake", "test", "1", "1.2"));
    } else if (method == "Notify") {
      ReceivedNotification notification;
      const gchar* summary = nullptr;
      const gchar* body = nullptr;
      g_variant_get_child(parameters, 3, "&s", &summary);
      g_variant_get_child(parameters, 4, "&s", &body);
      notification.summary = summary;
      notification.body = body;
      GVariant* actions = g_variant_get_child_value(parameters, 5);
      for (gsize i = 0; i + 1 < g_variant_n_children(actions); i += 2) {
        const gchar* key = nullptr;
        const gchar* label = nullptr;
        g_variant_get_child(actions, i, "&s", &key);
        g_variant_get_child(actions, i + 1, "&s", &label);
        notification.actions.emplace_back(key, label);
      }
      g_variant_unref(actions);
      {
        std::lock_guard lock(mutex_);
        notification.id = ++last_id_;
        notifications_.push_back(notification);
        // Signals go to the one client that shows notifications, the application.
        client_ = g_dbus_method_invocation_get_sender(invocation);
        if (client_bus_ == nullptr) {
          client_bus_ =
              G_DBUS_CONNECTION(g_object_ref(g_dbus_method_invocation_get_connection(invocation)));
        }
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", notification.id));
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  std::mutex mutex_;
  std::vector<ReceivedNotification> notifications_;
  std::uint32_t last_id_ = 0;
  std::string client_;
  GDBusConnection* client_bus_ = nullptr;
  FakeBusService service_;  // last: stopped first
};

}  // namespace murmurpad::testing
