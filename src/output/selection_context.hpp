// The selection context: what was selected in the front application when a trigger started a
// recording, kept under the recording's session id for the AI editing of its result.
//
// For ExecuteInstruction the copy combination is sent and the clipboard read (and put back);
// when nothing new is copied, the clipboard's content stands in. Every other action reads the
// selection through the text input service and leaves the clipboard alone.
//
// The capture runs on the blocking pool while the recording starts; whichever of the two ends
// first leaves its half for the other. One lock covers both halves, so a capture never ends up
// between them, and a new capture forgets the session an earlier one was still waiting for.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_state.hpp"
#include "output/clipboard_image.hpp"

namespace murmurpad::output {

struct SelectionContext {
  std::optional<std::string> text;  // at most kMaxSelectionChars characters
  std::optional<PngData> image;     // only the clipboard method yields one

  bool operator==(const SelectionContext&) const = default;
};

inline constexpr std::size_t kMaxSelectionChars = 8192;
inline constexpr std::size_t kSelectionStoreCapacity = 64;

struct ClipboardSnapshot {
  std::optional<std::string> text;  // kept only when not blank, stored untrimmed
  std::optional<PngData> image;

  bool has_content() const { return text || image; }
};

// The clipboard's text and image. Content a password manager marked secret reads as empty.
ClipboardSnapshot read_clipboard_snapshot();

// None for an empty text; a longer text is cut to its first kMaxSelectionChars characters.
std::optional<std::string> truncate_selection(std::string_view text);

// Starts the capture for a press that starts a recording and returns at once.
void start_selection_capture(bool is_execute_instruction);
// Hands a finished capture to the new session, or lets the session wait for it.
void attach_selection_context(const core::SessionId& session_id);
std::optional<SelectionContext> take_selection_context(const core::SessionId& session_id);
// The session's context, left in the store.
std::optional<SelectionContext> selection_context_for(const core::SessionId& session_id);
void discard_selection_context(const core::SessionId& session_id);
// Forgets a finished capture and a waiting session (a recording start that failed).
void clear_selection_capture_state();

// The capture itself, run by start_selection_capture on the blocking pool; none when it yields
// nothing.
std::optional<SelectionContext> capture_selection(bool is_execute_instruction);

// How many sessions the store holds.
std::size_t selection_store_size();

}  // namespace murmurpad::output
