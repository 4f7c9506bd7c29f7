// Answers dialogs of other programs through the accessibility bus, as a user of a screen reader
// does: the consent dialogs of the desktop's portal get their answer this way.
#pragma once

#include <string>

namespace murmurpad::testing {

// Looks through the windows of the program named `application` on the accessibility bus for a
// push button labelled `label` (mnemonic underscores left out) and performs its first action.
// False while there is none.
bool press_accessible_button(const std::string& application, const std::string& label);

// Ticks the check box labelled `label` of the program's windows unless it is ticked. False while
// there is none.
bool tick_accessible_check_box(const std::string& application, const std::string& label);

}  // namespace murmurpad::testing
