// The tray host a desktop panel runs (org.kde.StatusNotifierWatcher), as a stand-in that takes
// every registration. With one on the bus, the application stays in the tray at start instead of
// showing its main window, as on the desktops that have a tray.
#pragma once

#include "support/fake_bus_service.hpp"

namespace murmurpad::testing {

class TrayHostStandIn : public FakeBusService {
 public:
  TrayHostStandIn()
      : FakeBusService("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                       R"(<node><interface name="org.kde.StatusNotifierWatcher">
           <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
         </interface></node>)",
                       [](const std::string&, GVariant*, GDBusMethodInvocation* invocation) {
                         g_dbus_method_invocation_return_value(invocation, nullptr);
                       }) {}
};

}  // namespace murmurpad::testing
