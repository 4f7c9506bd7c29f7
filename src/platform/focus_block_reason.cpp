#include "platform/focus_block_reason.hpp"

namespace murmurpad::platform {

std::string_view focus_block_reason_name(FocusBlockReason reason) {
  switch (reason) {
    case FocusBlockReason::FocusLost:
      return "focus_lost";
    case FocusBlockReason::NotEditable:
      return "not_editable";
    case FocusBlockReason::SecureInput:
      return "secure_input";
    case FocusBlockReason::ImageNotSupported:
      return "image_not_supported";
  }
  return "focus_lost";
}

}  // namespace murmurpad::platform
