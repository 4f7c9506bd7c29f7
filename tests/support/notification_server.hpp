// A stand-in notification server (org.freedesktop.Notifications) on the test's session bus: it
// answers every Notify and keeps the title and body it received.
#pragma once

#include <gio/gio.h>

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
  </interface>
</node>)";

// A notification server that answers every Notify and keeps the texts.
class FakeNotificationServer {
 public:
  explicit FakeNotificationServer(bool markup)
      : service_("org.freedesktop.Notifications", "/org/freedesktop/Notifications", kNotificationsIntrospection,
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

}  // namespace murmurpad::testing
