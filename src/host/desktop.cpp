/*
 * Keeps the process's one Desktop and passes notification requests on to the functions stored in
 * it. Each request looks the Desktop up afresh, so one made before install_desktop gets an error
 * result.
 */
#include "host/desktop.hpp"

#include <utility>

#include "runtime/set_once.hpp"

namespace murmurpad::host {
namespace {

runtime::SetOnce<Desktop> g_desktop;

}  // namespace

bool install_desktop(Desktop desktop) {
  return g_desktop.set(std::move(desktop));
}

const Desktop* installed_desktop() {
  return g_desktop.get();
}

Result<> show_system_notification(const std::string& title, const std::string& body) {
  const Desktop* desktop = installed_desktop();
  if (desktop == nullptr) return fail("Failed to show notification: no notification service");
  return desktop->show_notification(title, body);
}

Result<> show_system_notification(const NotificationWithAction& notification) {
  const Desktop* desktop = installed_desktop();
  // This member may be left empty, and calling an empty std::function throws, so it counts as no
  // service.
  if (desktop == nullptr || !desktop->show_notification_with_action) {
    return fail("Failed to show notification: no notification service");
  }
  return desktop->show_notification_with_action(notification);
}

}  // namespace murmurpad::host
