/*
 * Finds the XTest keyboard by going through the server's input devices and matching kind and name.
 */
#include "platform/linux/x11/x11_xtest_keyboard.hpp"

#include <X11/extensions/XInput2.h>

#include <string_view>

namespace murmurpad::platform::x11 {

std::optional<XID> xtest_keyboard_id(Display* display) {
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
  if (devices == nullptr) return std::nullopt;
  std::optional<XID> id;
  for (int i = 0; i < count && !id; ++i) {
    const std::string_view name = devices[i].name != nullptr ? devices[i].name : "";
    // Only the end of the name is compared, because the front part comes from the master. The use
    // check keeps out master devices and pointers.
    if (devices[i].use == XISlaveKeyboard && name.ends_with("XTEST keyboard")) {
      id = static_cast<XID>(devices[i].deviceid);
    }
  }
  XIFreeDeviceInfo(devices);
  return id;
}

}  // namespace murmurpad::platform::x11
