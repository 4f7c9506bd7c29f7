#include "platform/linux/atspi/atspi_text_input.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "log/log.hpp"
#include "platform/ci_environment.hpp"
#include "platform/linux/atspi/atspi_calls.hpp"
#include "platform/linux/atspi/atspi_focused_element.hpp"
#include "platform/linux/desktop/ewmh_active_window.hpp"
#include "platform/linux/session_type.hpp"

namespace murmurpad::platform::atspi {
namespace {

constexpr std::string_view kLogTarget = "murmurpad::platform::linux::atspi";
constexpr std::string_view kNoFocusedElement = "No focused element";
constexpr std::string_view kSecureField = "Cannot read from secure field";
constexpr std::string_view kUnreadableValue = "Cannot read element value";

WallTime now() {
  return std::chrono::system_clock::now();
}

FocusSnapshot empty_snapshot() {
  FocusSnapshot snapshot;
  snapshot.captured_at = now();
  return snapshot;
}

constexpr std::string_view kOwnWindow = "The focus is in Murmurpad's own window";
constexpr std::string_view kWaylandWindow = "The focus is in a window the X server does not show";

// The process whose window has the focus; none when nothing has it.
Result<std::optional<int>> focused_process() {
  if (ci_environment()) return std::optional<int>();
  auto owner = desktop::active_window_owner();
  if (!owner) return fail(owner.error());
  if (!owner->has_active_window) return std::optional<int>();
  if (!owner->pid) return fail("The active window names no process");
  if (*owner->pid == getpid()) return fail(std::string(kOwnWindow));
  return owner->pid;
}

template <class T>
std::string debug_form(const std::optional<T>& value) {
  if (!value) return "None";
  if constexpr (std::is_same_v<T, std::string>) {
    return "Some(\"" + *value + "\")";
  } else {
    return "Some(" + std::to_string(*value) + ")";
  }
}

std::string text_between(AtspiText* text, int start, int end) {
  GError* error = nullptr;
  gchar* part = atspi_text_get_text(text, start, end, &error);
  if (error != nullptr) g_clear_error(&error);
  std::string value = part != nullptr ? part : "";
  g_free(part);
  return value;
}

struct TextIface {
  AtspiText* text = nullptr;
  explicit TextIface(AtspiAccessible* element) : text(atspi_accessible_get_text_iface(element)) {}
  ~TextIface() {
    if (text != nullptr) g_object_unref(text);
  }
  TextIface(const TextIface&) = delete;
  TextIface& operator=(const TextIface&) = delete;
};

// The selection, else the caret as an empty range; none when neither can be read.
std::optional<TextRange> selected_range(AtspiText* text) {
  GError* error = nullptr;
  const int selections = atspi_text_get_n_selections(text, &error);
  if (error == nullptr && selections > 0) {
    AtspiRange* range = atspi_text_get_selection(text, 0, &error);
    if (error == nullptr && range != nullptr && range->start_offset >= 0 &&
        range->end_offset >= range->start_offset) {
      TextRange selected{
          .location = static_cast<std::uint64_t>(range->start_offset),
          .length = static_cast<std::uint64_t>(range->end_offset - range->start_offset)};
      g_free(range);
      return selected;
    }
    g_free(range);
  }
  if (error != nullptr) g_clear_error(&error);
  const int caret = atspi_text_get_caret_offset(text, &error);
  if (error != nullptr) {
    g_clear_error(&error);
    return std::nullopt;
  }
  if (caret < 0) return std::nullopt;
  return TextRange{.location = static_cast<std::uint64_t>(caret), .length = 0};
}

// An application on the accessibility bus has been examined even when none of its elements has
// the focus (a window whose focus sits on nothing that reports it): that is the empty snapshot,
// which holds the output back, as the focus on a button does. Only an application off the bus
// cannot be examined; its failure lets the output go ahead.
Result<std::optional<FocusedElement>> examine_focus(int pid) {
  auto found = find_focused_element(pid);
  if (!found) return fail(found.error());
  if (!*found) {
    log::info(kLogTarget, "[AT-SPI] focus_snapshot: No focused element found in process " +
                              std::to_string(pid));
  }
  return found;
}

Result<FocusSnapshot> snapshot_of(int pid) {
  auto examined = examine_focus(pid);
  if (!examined) return fail(examined.error());
  if (!*examined) return empty_snapshot();
  FocusedElement* focused = &**examined;
  FocusSnapshot snapshot;
  snapshot.app_name = role_name(focused->element.get());
  snapshot.window_title = accessible_name(focused->element.get());
  snapshot.target_id = focused->target;
  snapshot.is_secure_input = is_secure(*focused);
  snapshot.is_editable = is_editable(*focused);
  snapshot.is_focused = true;
  snapshot.captured_at = now();
  return snapshot;
}

Result<SelectionSnapshot> selection_of(int pid) {
  auto focused = require_focused_element(pid);
  if (!focused) return fail(focused.error());
  SelectionSnapshot selection;
  if (is_secure(*focused)) {
    selection.is_secure_input = true;
    selection.captured_at = now();
    return selection;
  }
  selection.target_id = focused->target;
  TextIface text(focused->element.get());
  if (text.text != nullptr) {
    selection.range = selected_range(text.text);
    if (selection.range && selection.range->length != 0) {
      const auto start = static_cast<int>(selection.range->location);
      selection.text =
          text_between(text.text, start, start + static_cast<int>(selection.range->length));
    }
  }
  selection.captured_at = now();
  return selection;
}

Result<TextAroundCursor> around_cursor_of(int pid, std::size_t before, std::size_t after) {
  auto focused = require_focused_element(pid);
  if (!focused) return fail(focused.error());
  if (is_secure(*focused)) return fail(std::string(kSecureField));
  TextIface text(focused->element.get());
  if (text.text == nullptr) return fail(std::string(kUnreadableValue));
  GError* error = nullptr;
  const int count = atspi_text_get_character_count(text.text, &error);
  if (error != nullptr) {
    g_clear_error(&error);
    return fail(std::string(kUnreadableValue));
  }
  const auto n = static_cast<std::size_t>(std::max(count, 0));
  auto range = selected_range(text.text);
  const std::size_t cursor = range ? std::min<std::size_t>(range->location, n) : 0;
  const std::size_t start = cursor > before ? cursor - before : 0;
  const std::size_t end = std::min(cursor + after, n);
  return TextAroundCursor{
      .text = text_between(text.text, static_cast<int>(start), static_cast<int>(end)),
      .cursor_pos = cursor - start};
}

Result<std::string> value_of(int pid) {
  auto focused = require_focused_element(pid);
  if (!focused) return fail(focused.error());
  if (is_secure(*focused)) return fail(std::string(kSecureField));
  TextIface text(focused->element.get());
  if (text.text == nullptr) return fail(std::string(kUnreadableValue));
  return text_between(text.text, 0, -1);
}

class AtspiTextInput final : public TextInput {
 public:
  Result<FocusSnapshot> focus_snapshot() override {
    if (ci_environment()) return empty_snapshot();
    auto pid = focused_process();
    // Still in front after the focus was given back to the previous application: nothing of
    // another application takes the text, and it is never typed into Murmurpad itself (its own
    // buttons would take the keys). In a Wayland session the X server sees only XWayland's
    // windows, so ours in front there says nothing of where the focus is.
    if (!pid && pid.error() == kOwnWindow && !wayland_session()) {
      log::info(kLogTarget, "[AT-SPI] focus_snapshot: " + pid.error());
      return empty_snapshot();
    }
    if (!pid) return fail(pid.error());
    // No XWayland window active: a window of the Wayland session has the focus, out of the X
    // server's sight; it cannot be examined from here.
    if (!*pid && wayland_session()) return fail(std::string(kWaylandWindow));
    if (!*pid) {
      log::info(kLogTarget, "[AT-SPI] focus_snapshot: No focused element found");
      return empty_snapshot();
    }
    auto snapshot = call_accessibility<FocusSnapshot>([p = **pid] { return snapshot_of(p); });
    if (!snapshot) return snapshot;
    std::optional<std::int32_t> owner;
    if (snapshot->target_id) owner = snapshot->target_id->pid;
    log::info(kLogTarget, "[AT-SPI] focus_snapshot: role=" + debug_form(snapshot->app_name) +
                              ", title=" + debug_form(snapshot->window_title) +
                              ", is_editable=" + (snapshot->is_editable ? "true" : "false") +
                              ", is_secure=" + (snapshot->is_secure_input ? "true" : "false") +
                              ", pid=" + debug_form(owner));
    return snapshot;
  }

  Result<SelectionSnapshot> selected_text() override {
    auto pid = focused_process();
    if (!pid) return fail(pid.error());
    if (!*pid) {
      SelectionSnapshot nothing;
      nothing.captured_at = now();
      return nothing;
    }
    return call_accessibility<SelectionSnapshot>([p = **pid] { return selection_of(p); });
  }

  Result<TextAroundCursor> text_around_cursor(std::size_t before, std::size_t after) override {
    auto pid = focused_process();
    if (!pid) return fail(pid.error());
    if (!*pid) return fail(std::string(kNoFocusedElement));
    return call_accessibility<TextAroundCursor>(
        [p = **pid, before, after] { return around_cursor_of(p, before, after); });
  }

  Result<std::string> focused_element_value() override {
    auto pid = focused_process();
    if (!pid) return fail(pid.error());
    if (!*pid) return fail(std::string(kNoFocusedElement));
    return call_accessibility<std::string>([p = **pid] { return value_of(p); });
  }

  // Nothing watches the desktop: the observer and the subscription only keep their senders.
  Result<> start_focus_observer(runtime::UnboundedSender<FocusSnapshot> sender) override {
    if (observer_running_.load()) return fail("Focus observer already running");
    {
      std::lock_guard lock(observer_mutex_);
      focus_sender_.emplace(std::move(sender));
    }
    observer_running_.store(true);
    log::info(kLogTarget, "[LinuxTextInput] Focus observer started (sync mode)");
    return {};
  }

  void stop_focus_observer() override {
    observer_running_.store(false);
    {
      std::lock_guard lock(observer_mutex_);
      focus_sender_.reset();
    }
    log::info(kLogTarget, "[LinuxTextInput] Focus observer stopped");
  }

  Result<> start_text_change_subscription(FocusTargetId,
                                          runtime::UnboundedSender<TextChange> sender) override {
    {
      std::lock_guard lock(change_mutex_);
      change_sender_.emplace(std::move(sender));
    }
    log::info(kLogTarget, "[LinuxTextInput] Text change subscription started (sync mode)");
    return {};
  }

  void stop_text_change_subscription() override {
    {
      std::lock_guard lock(change_mutex_);
      change_sender_.reset();
    }
    log::info(kLogTarget, "[LinuxTextInput] Text change subscription stopped");
  }

 private:
  std::atomic<bool> observer_running_{false};
  std::mutex observer_mutex_;
  std::optional<runtime::UnboundedSender<FocusSnapshot>> focus_sender_;
  std::mutex change_mutex_;
  std::optional<runtime::UnboundedSender<TextChange>> change_sender_;
};

}  // namespace

std::unique_ptr<TextInput> create_atspi_text_input() {
  return std::make_unique<AtspiTextInput>();
}

}  // namespace murmurpad::platform::atspi
