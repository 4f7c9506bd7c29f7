// The bubble's debug command: forces the window labelled "bubble" on screen by the plainest means
// and reports its state from before.
#pragma once

#include <optional>
#include <utility>
#include <string>

namespace murmurpad::system {

struct BubbleState {
  bool visible = false;
  std::optional<std::pair<int, int>> position;  // physical pixels
  std::optional<std::pair<int, int>> size;      // physical pixels
};

// "Bubble window found and show() called. Visible: false, Position: Some(PhysicalPosition { x: 1,
// y: 2 }), Size: Some(PhysicalSize { width: 3, height: 4 })"
std::string bubble_debug_report(const BubbleState& state);

void register_bubble_debug_command();

}  // namespace murmurpad::system
