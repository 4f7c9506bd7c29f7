// The element with the keyboard focus in one application, found on the accessibility bus. Every
// function here runs on the main thread (atspi_calls.hpp).
#pragma once

#include <atspi/atspi.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/text_input.hpp"
#include "runtime/result.hpp"

namespace murmurpad::platform::atspi {

struct ObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
using AccessiblePtr = std::unique_ptr<AtspiAccessible, ObjectUnref>;

struct FocusedElement {
  AccessiblePtr element;
  FocusTargetId target;
  AtspiRole role = ATSPI_ROLE_INVALID;
  bool editable_state = false;  // the element's state set says EDITABLE
};

// The descendant in state FOCUSED of the application whose process is `pid`; none when nothing
// in it has the focus. Fails when the application is not on the bus (it runs without an
// accessibility bridge), so that it cannot be examined.
Result<std::optional<FocusedElement>> find_focused_element(int pid);
// find_focused_element's answer for the callers that need an element: nothing focused fails too.
Result<FocusedElement> require_focused_element(int pid);

// A password field: its text is never read.
bool is_secure(const FocusedElement& focused);
// Takes text: EDITABLE, else a role that shows or takes text (text, entry, combo box, label,
// terminal).
bool is_editable(const FocusedElement& focused);

// The element's role name ("text", "push button") and accessible name; none when unreadable.
std::optional<std::string> role_name(AtspiAccessible* element);
std::optional<std::string> accessible_name(AtspiAccessible* element);

}  // namespace murmurpad::platform::atspi
