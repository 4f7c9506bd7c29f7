/*
 * Holds the process's one TrayDesktop in a set-once slot: install_tray_desktop fills it, and
 * tray_desktop hands out a reference to it or panics while it is empty.
 */
#include "tray/tray_desktop.hpp"

#include <utility>

#include "runtime/panic.hpp"
#include "runtime/set_once.hpp"

namespace murmurpad::tray {
namespace {

runtime::SetOnce<TrayDesktop> g_tray_desktop;

}  // namespace

bool install_tray_desktop(TrayDesktop desktop) {
  return g_tray_desktop.set(std::move(desktop));
}

const TrayDesktop& tray_desktop() {
  const TrayDesktop* desktop = g_tray_desktop.get();
  if (desktop == nullptr) panic("The tray's desktop is used before it is installed");
  return *desktop;
}

}  // namespace murmurpad::tray
