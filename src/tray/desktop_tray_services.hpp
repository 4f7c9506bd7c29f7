// The tray's services as the application provides them: the recording commands of the session
// pool, the provider and language saves of the configuration, the focused application's text
// output, the shell's windows, events and opener, usage reports, achievements and the quit
// dialog. What lives in a module after the tray comes in through hooks that the application
// fills; every hook is required, and building the services without one stops the program.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>

#include "runtime/result.hpp"
#include "tray/tray_services.hpp"

namespace murmurpad::tray {

struct DesktopTrayHooks {
  // Brings the main window forward for the page's update check.
  std::function<asio::awaitable<Result<>>()> trigger_frontend_update_check;
};

std::shared_ptr<TrayServices> make_desktop_tray_services(DesktopTrayHooks hooks);

}  // namespace murmurpad::tray
