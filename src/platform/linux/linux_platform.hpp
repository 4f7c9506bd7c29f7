// The Linux platform layer's entry: installs its table of platform services in the registry.
//
// The subsystems that own a service (audio, text input, permissions, ...) put their Linux
// factory into the table built here; a service without one is the fallback's.
#pragma once

namespace murmurpad::platform {

// Registers the Linux table on its first call; later calls do nothing. The run function and every
// user of a platform service call it before they need a service. Safe from any thread.
void init_linux_platform();

}  // namespace murmurpad::platform
