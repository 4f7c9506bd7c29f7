/*
 * Finds an element in another program's accessibility tree by role and label, then acts on it.
 * Both public functions hand act_on a role and a callback; act_on goes through the applications on
 * the desktop, lets find search those with the wanted name, and passes the hit to the callback.
 * The callback's answer becomes the result, so false covers a missing program, a missing element
 * and a refused action alike.
 */
#include "support/accessible_button.hpp"

#include <atspi/atspi.h>

#include <functional>
#include <mutex>

namespace murmurpad::testing {
namespace {

std::string text_of(gchar* owned) {
  std::string text = owned != nullptr ? owned : "";
  g_free(owned);
  return text;
}

// Whether the accessible name reads as `label`. GTK 4 names a button with a mnemonic by the
// mnemonic text and the label both ("_Share Share").
bool labelled(std::string name, const std::string& label) {
  // Only the name loses its underscores, so `label` has to come without them: "_Share Share"
  // becomes "Share Share", which matches the label "Share" in its doubled form.
  std::erase(name, '_');
  return name == label || name == label + " " + label;
}

// The element of `role` labelled `label` under `node`, with a reference, or null.
AtspiAccessible* find(AtspiAccessible* node, AtspiRole role, const std::string& label, int depth) {
  if (depth > 30) return nullptr;
  if (atspi_accessible_get_role(node, nullptr) == role &&
      labelled(text_of(atspi_accessible_get_name(node, nullptr)), label)) {
    // The extra reference keeps the element alive when the calling level drops its own reference
    // to the child it searched.
    return static_cast<AtspiAccessible*>(g_object_ref(node));
  }
  const gint count = atspi_accessible_get_child_count(node, nullptr);
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
    if (child == nullptr) continue;
    AtspiAccessible* found = find(child, role, label, depth + 1);
    g_object_unref(child);
    if (found != nullptr) return found;
  }
  return nullptr;
}

// Runs `act` on the element of `role` labelled `label` in the program's windows; false without
// one.
bool act_on(const std::string& application, AtspiRole role, const std::string& label,
            const std::function<bool(AtspiAccessible*)>& act) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { atspi_init(); });
  AtspiAccessible* desktop = atspi_get_desktop(0);
  bool done = false;
  const gint count = atspi_accessible_get_child_count(desktop, nullptr);
  // A callback that answers false does not end the search: the next application of the same name
  // gets its turn.
  for (gint i = 0; i < count && !done; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    if (app == nullptr) continue;
    if (text_of(atspi_accessible_get_name(app, nullptr)) == application) {
      if (AtspiAccessible* element = find(app, role, label, 0)) {
        done = act(element);
        g_object_unref(element);
      }
    }
    g_object_unref(app);
  }
  g_object_unref(desktop);
  return done;
}

bool do_first_action(AtspiAccessible* element) {
  AtspiAction* action = atspi_accessible_get_action_iface(element);
  if (action == nullptr) return false;
  const bool done = atspi_action_do_action(action, 0, nullptr);
  g_object_unref(action);
  return done;
}

bool has_state(AtspiAccessible* element, AtspiStateType state) {
  AtspiStateSet* states = atspi_accessible_get_state_set(element);
  const bool has = atspi_state_set_contains(states, state);
  g_object_unref(states);
  return has;
}

}  // namespace

bool press_accessible_button(const std::string& application, const std::string& label) {
  return act_on(application, ATSPI_ROLE_PUSH_BUTTON, label, [](AtspiAccessible* button) {
    return has_state(button, ATSPI_STATE_SENSITIVE) && do_first_action(button);
  });
}

bool tick_accessible_check_box(const std::string& application, const std::string& label) {
  return act_on(application, ATSPI_ROLE_CHECK_BOX, label, [](AtspiAccessible* box) {
    // The action toggles the box, so performing it on a ticked one would clear the tick; a ticked
    // box counts as success instead.
    return has_state(box, ATSPI_STATE_CHECKED) || do_first_action(box);
  });
}

}  // namespace murmurpad::testing
