/*
 * Keeps one atomic flag that any thread may read or set.
 */
#include "host/app_exiting.hpp"

#include <atomic>

namespace murmurpad::host {
namespace {

std::atomic<bool> g_exiting{false};

}  // namespace

bool app_exiting() {
  return g_exiting.load(std::memory_order_acquire);
}

// Of several racing callers, exactly one gets false.
bool set_app_exiting() {
  return g_exiting.exchange(true, std::memory_order_acq_rel);
}

}  // namespace murmurpad::host
