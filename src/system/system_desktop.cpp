/*
 * Holds one process-wide SystemDesktop for the system commands; the first install wins, and
 * readers get null before it.
 */
#include "system/system_desktop.hpp"

#include <utility>

#include "runtime/set_once.hpp"

namespace murmurpad::system {
namespace {

runtime::SetOnce<SystemDesktop> g_system_desktop;

}  // namespace

bool install_system_desktop(SystemDesktop desktop) {
  return g_system_desktop.set(std::move(desktop));
}

const SystemDesktop* installed_system_desktop() {
  return g_system_desktop.get();
}

}  // namespace murmurpad::system
