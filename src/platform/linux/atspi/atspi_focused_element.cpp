#include "platform/linux/atspi/atspi_focused_element.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace murmurpad::platform::atspi {
namespace {

// An element search that walks further than this gives up: the application's tree is not worth
// a caller's second.
constexpr int kSearchLimit = 5000;

// Takes ownership of a string libatspi returns.
std::optional<std::string> take_string(gchar* text) {
  if (text == nullptr) return std::nullopt;
  std::string value(text);
  g_free(text);
  return value;
}

// Clears a GError the caller does not report.
bool failed(GError*& error) {
  if (error == nullptr) return false;
  g_clear_error(&error);
  return true;
}

bool has_state(AtspiAccessible* element, AtspiStateType state) {
  AtspiStateSet* states = atspi_accessible_get_state_set(element);
  if (states == nullptr) return false;
  const bool contains = atspi_state_set_contains(states, state);
  g_object_unref(states);
  return contains;
}

// FNV-1a: a stable identity of the element from its bus name and object path.
std::uint64_t element_hash(AtspiAccessible* element) {
  std::uint64_t hash = 14695981039346656037ULL;
  auto mix = [&](std::string_view part) {
    for (unsigned char c : part) {
      hash ^= c;
      hash *= 1099511628211ULL;
    }
  };
  const AtspiObject& object = element->parent;
  if (object.app != nullptr && object.app->bus_name != nullptr) mix(object.app->bus_name);
  mix("\n");
  if (object.path != nullptr) mix(object.path);
  return hash;
}

// The process of an application on the bus; none when it cannot be asked.
std::optional<int> process_of(AtspiAccessible* app) {
  GError* error = nullptr;
  const int pid = static_cast<int>(atspi_accessible_get_process_id(app, &error));
  if (failed(error)) return std::nullopt;
  return pid;
}

// The application last found for a process. Each application costs a call to the bus to learn
// its process, and the focus mostly stays in one application from one dictation to the next, so
// this one is asked first, and the rest only when it is gone or belongs to another process.
struct KnownApplication {
  int pid = 0;
  AccessiblePtr app;
};

KnownApplication& known_application() {
  static KnownApplication* const known = new KnownApplication();
  return *known;
}

AccessiblePtr application_of_pid(int pid) {
  KnownApplication& known = known_application();
  if (known.app && known.pid == pid && process_of(known.app.get()) == pid) {
    return AccessiblePtr(static_cast<AtspiAccessible*>(g_object_ref(known.app.get())));
  }
  known = KnownApplication{};
  AccessiblePtr desktop(atspi_get_desktop(0));
  if (!desktop) return nullptr;
  GError* error = nullptr;
  const int count = atspi_accessible_get_child_count(desktop.get(), &error);
  if (failed(error)) return nullptr;
  for (int i = 0; i < count; ++i) {
    AccessiblePtr app(atspi_accessible_get_child_at_index(desktop.get(), i, &error));
    if (failed(error) || !app) continue;
    if (process_of(app.get()) != pid) continue;
    known = KnownApplication{
        .pid = pid, .app = AccessiblePtr(static_cast<AtspiAccessible*>(g_object_ref(app.get())))};
    return app;
  }
  return nullptr;
}

// One request through the Collection interface; none when the application does not offer it.
// An element inside a focused one may be focused too (a word processor's paragraph inside its
// document's panel): the innermost, the last in the tree's order, is the one that takes the keys.
std::optional<AccessiblePtr> focused_by_collection(AtspiAccessible* app) {
  AtspiCollection* collection = atspi_accessible_get_collection_iface(app);
  if (collection == nullptr) return std::nullopt;
  GArray* wanted = g_array_new(FALSE, FALSE, sizeof(AtspiStateType));
  AtspiStateType focused = ATSPI_STATE_FOCUSED;
  g_array_append_val(wanted, focused);
  AtspiStateSet* states = atspi_state_set_new(wanted);
  g_array_free(wanted, TRUE);
  AtspiMatchRule* rule = atspi_match_rule_new(
      states, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, nullptr,
      ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, FALSE);
  GError* error = nullptr;
  GArray* matches = atspi_collection_get_matches(
      collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 0, TRUE, &error);
  g_object_unref(rule);
  g_object_unref(states);
  g_object_unref(collection);
  if (failed(error) || matches == nullptr) return std::nullopt;
  AccessiblePtr found;
  for (guint i = 0; i < matches->len; ++i) {
    auto* element = g_array_index(matches, AtspiAccessible*, i);
    if (element != nullptr) found.reset(element);
  }
  g_array_free(matches, TRUE);
  return found;
}

// A walk of the tree below `node`, into what is showing only; the innermost focused element, as
// with the Collection interface.
AccessiblePtr focused_by_walk(AtspiAccessible* node, int& budget) {
  GError* error = nullptr;
  const int count = atspi_accessible_get_child_count(node, &error);
  if (failed(error)) return nullptr;
  for (int i = 0; i < count && budget > 0; ++i) {
    AccessiblePtr child(atspi_accessible_get_child_at_index(node, i, &error));
    if (failed(error) || !child) continue;
    --budget;
    if (has_state(child.get(), ATSPI_STATE_FOCUSED)) {
      AccessiblePtr inner = focused_by_walk(child.get(), budget);
      return inner ? std::move(inner) : std::move(child);
    }
    if (!has_state(child.get(), ATSPI_STATE_SHOWING)) continue;
    if (AccessiblePtr found = focused_by_walk(child.get(), budget)) return found;
  }
  return nullptr;
}

}  // namespace

Result<std::optional<FocusedElement>> find_focused_element(int pid) {
  AccessiblePtr app = application_of_pid(pid);
  if (!app) {
    return fail("The application of process " + std::to_string(pid) +
                " is not on the accessibility bus");
  }
  // libatspi's cache stays on: it follows the application's state-change events, and without
  // it the library's own event handler asks the application while a call is under way, which
  // blocks that call for good.
  std::optional<AccessiblePtr> element = focused_by_collection(app.get());
  if (!element || !*element) {
    int budget = kSearchLimit;
    element = focused_by_walk(app.get(), budget);
  }
  if (!*element) return std::optional<FocusedElement>();
  FocusedElement focused;
  focused.element = std::move(*element);
  GError* error = nullptr;
  focused.role = atspi_accessible_get_role(focused.element.get(), &error);
  if (failed(error)) focused.role = ATSPI_ROLE_INVALID;
  focused.editable_state = has_state(focused.element.get(), ATSPI_STATE_EDITABLE);
  focused.target.pid = pid;
  focused.target.element_hash = element_hash(focused.element.get());
  focused.target.app_id = accessible_name(app.get());
  return std::optional<FocusedElement>(std::move(focused));
}

Result<FocusedElement> require_focused_element(int pid) {
  auto found = find_focused_element(pid);
  if (!found) return fail(found.error());
  if (!*found) return fail("Nothing has the focus in process " + std::to_string(pid));
  return std::move(**found);
}

bool is_secure(const FocusedElement& focused) {
  return focused.role == ATSPI_ROLE_PASSWORD_TEXT;
}

bool is_editable(const FocusedElement& focused) {
  if (focused.editable_state) return true;
  switch (focused.role) {
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_COMBO_BOX:
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_TERMINAL:
      return true;
    default:
      return false;
  }
}

std::optional<std::string> role_name(AtspiAccessible* element) {
  GError* error = nullptr;
  auto name = take_string(atspi_accessible_get_role_name(element, &error));
  if (failed(error)) return std::nullopt;
  return name;
}

std::optional<std::string> accessible_name(AtspiAccessible* element) {
  GError* error = nullptr;
  auto name = take_string(atspi_accessible_get_name(element, &error));
  if (failed(error)) return std::nullopt;
  return name;
}

}  // namespace murmurpad::platform::atspi
