#include "platform/linux/atspi/atspi_calls.hpp"

#include <atspi/atspi.h>

namespace murmurpad::platform::atspi {
namespace {

// Short library time-outs (milliseconds): a target that does not answer must not hold the main
// loop near a caller's one-second bound. The second applies while an application is starting.
constexpr int kMethodTimeout = 400;
constexpr int kStartupTimeout = 800;

}  // namespace

bool accessibility_ready() {
  // Made once, on the main thread, and kept: libatspi's state is process-wide.
  static const bool ready = [] {
    const bool ok = atspi_init() <= 1 && atspi_get_a11y_bus() != nullptr;
    if (ok) atspi_set_timeout(kMethodTimeout, kStartupTimeout);
    return ok;
  }();
  return ready;
}

}  // namespace murmurpad::platform::atspi
