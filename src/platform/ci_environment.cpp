#include "platform/ci_environment.hpp"

#include <cstdlib>
#include <string_view>

namespace murmurpad::platform {

bool ci_environment() {
  const char* value = std::getenv("CI");
  return value != nullptr && (std::string_view(value) == "1" || std::string_view(value) == "true");
}

}  // namespace murmurpad::platform
