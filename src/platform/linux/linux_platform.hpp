// The Linux platform layer's entry: installs its table of platform services in the registry.
//
// The subsystems that own a service (audio, text input, permissions, ...) put their Linux
// factory into the table built here; a service without one is the fallback's.
#pragma once

#include <functional>
#include <memory>

#include "platform/platform_screens.hpp"
#include "platform/platform_system_actions.hpp"

namespace murmurpad::platform {

// The services that need the desktop's toolkit: the application passes its own
// (desktop/toolkit_factories.hpp); where one is missing, as in a process without windows, the
// fallback's stands.
struct ToolkitFactories {
  std::function<std::unique_ptr<PlatformSystemActions>()> system_actions;
  std::function<std::unique_ptr<PlatformScreens>()> screens;
};

// Registers the Linux table on its first call; later calls do nothing. The run function and every
// user of a platform service call it before they need a service. Safe from any thread.
void init_linux_platform(ToolkitFactories toolkit = {});

}  // namespace murmurpad::platform
