/*
 * Hands out process-wide status item identifiers from one atomic counter.
 */
#include "tray/status_item.hpp"

#include <atomic>
#include <cstdint>

namespace murmurpad::tray {

std::string next_tray_id() {
  static std::atomic<std::uint32_t> next{1};
  return std::to_string(next.fetch_add(1));
}

}  // namespace murmurpad::tray
