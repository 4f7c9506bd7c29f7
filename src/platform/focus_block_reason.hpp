// Why the output focus gate refuses to type into the focused element.
#pragma once

#include <cstdint>
#include <string_view>

namespace murmurpad::platform {

enum class FocusBlockReason : std::uint8_t {
  FocusLost,          // no focused element
  NotEditable,        // the focused element does not accept text
  SecureInput,        // the focused element is a password field
  ImageNotSupported,  // the edit needed an image the chosen model cannot take
};

// "focus_lost", "not_editable", "secure_input" or "image_not_supported": the form logs and the
// front end use.
std::string_view focus_block_reason_name(FocusBlockReason reason);

}  // namespace murmurpad::platform
