#include "platform/linux/linux_platform.hpp"

#include <mutex>

#include "platform/fallback/fallback_factories.hpp"
#include "platform/platform_factories.hpp"

namespace murmurpad::platform {

void init_linux_platform() {
  // No Linux service has joined the table yet, so every slot is the fallback's.
  static std::once_flag once;
  std::call_once(once, [] { register_platform_factories(fallback_platform_factories()); });
}

}  // namespace murmurpad::platform
