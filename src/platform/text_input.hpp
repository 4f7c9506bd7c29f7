// TextInput: what holds the keyboard focus in the front application, what the user selected
// there and the text around the insertion point. It only reads; it never changes the other
// application. Operations block on the caller's thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "runtime/mpsc.hpp"
#include "runtime/result.hpp"

namespace murmurpad::platform {

using WallTime = std::chrono::system_clock::time_point;

// Identity of a focused element, for telling later whether the focus is still on it.
struct FocusTargetId {
  std::int32_t pid = 0;               // the process owning the element
  std::uint64_t element_hash = 0;     // identity of the element within that process
  std::optional<std::string> app_id;  // the application's identifier, when the system names one

  bool operator==(const FocusTargetId&) const = default;
};

struct FocusSnapshot {
  // The focused element's role (the field keeps the name the focus test command prints).
  std::optional<std::string> app_name;
  // The focused element's accessible title.
  std::optional<std::string> window_title;
  // Absent when the owning process cannot be read.
  std::optional<FocusTargetId> target_id;
  WallTime captured_at;
  bool is_editable = false;
  bool is_secure_input = false;  // a password field
  bool is_focused = false;       // a focused element was found

  bool can_output() const { return is_focused && is_editable && !is_secure_input; }
};

// A selection as character offsets into the element's value.
struct TextRange {
  std::uint64_t location = 0;
  std::uint64_t length = 0;

  bool operator==(const TextRange&) const = default;
};

struct SelectionSnapshot {
  std::optional<TextRange> range;
  // Read only when the range is present and not empty.
  std::optional<std::string> text;
  std::optional<FocusTargetId> target_id;
  WallTime captured_at;
  // True only when the read was refused because the element is a password field.
  bool is_secure_input = false;
};

struct TextAroundCursor {
  std::string text;
  // The insertion point's place inside `text`, in characters.
  std::optional<std::size_t> cursor_pos;
};

// A change of the watched element's text.
struct TextChange {
  FocusTargetId target;
  std::string text;
  WallTime changed_at;
};

class TextInput {
 public:
  virtual ~TextInput() = default;

  virtual Result<FocusSnapshot> focus_snapshot() = 0;
  virtual Result<SelectionSnapshot> selected_text() = 0;
  // At most `before` characters before the insertion point and `after` after it.
  virtual Result<TextAroundCursor> text_around_cursor(std::size_t before, std::size_t after) = 0;
  virtual Result<std::string> focused_element_value() = 0;
  // The service keeps the sender while the observer runs; dropping it (on a failed start or
  // on stop) closes the channel when it was the caller's only sender.
  virtual Result<> start_focus_observer(runtime::UnboundedSender<FocusSnapshot> sender) = 0;
  virtual void stop_focus_observer() = 0;
  virtual Result<> start_text_change_subscription(FocusTargetId target,
                                                  runtime::UnboundedSender<TextChange> sender) = 0;
  virtual void stop_text_change_subscription() = 0;
};

}  // namespace murmurpad::platform
