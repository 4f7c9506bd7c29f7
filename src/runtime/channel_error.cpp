/*
 * Turns an error's kind into its message; a lagged error also shows its count, so 3 skipped
 * messages give "channel lagged by 3".
 */
#include "runtime/channel_error.hpp"

namespace murmurpad::runtime {

std::string ChannelError::text() const {
  switch (kind_) {
    case Kind::empty:
      return "channel empty";
    case Kind::full:
      return "no available capacity";
    case Kind::closed:
      return "channel closed";
    case Kind::lagged:
      return "channel lagged by " + std::to_string(skipped_);
  }
  return "channel closed";
}

}  // namespace murmurpad::runtime
