// What a paste keeps of the user's clipboard, and putting it back afterwards.
//
// The restore waits for the pasted text to be fetched: X11 hands the text out only when the
// target asks for it, which may be well after the paste keys. It writes the saved content back
// 600 ms after the first hand-out, or 3 s after the paste when nobody fetched the text, and
// only while the pasted text still owns the clipboard: anything copied in between stays.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "output/clipboard.hpp"

namespace murmurpad::output {

struct SavedText {
  std::string text;
};
struct SavedImage {
  PngData png;
};
// Nothing, the clipboard text (when it was not blank), or its image.
using SavedClipboard = std::variant<std::monostate, SavedText, SavedImage>;

SavedClipboard capture_clipboard_for_restore();

inline constexpr std::chrono::milliseconds kRestoreAfterHandOut{600};
inline constexpr std::chrono::milliseconds kRestoreAtLatest{3000};

// When the restore is due, given when the paste was sent and when the text was first fetched.
std::chrono::steady_clock::time_point restore_due(
    std::chrono::steady_clock::time_point pasted_at,
    std::optional<std::chrono::steady_clock::time_point> first_handed_out);

// Puts `saved` back on a thread of its own once due (see above); nothing when `restore` is off
// or nothing was saved. Never fails: a failed write is logged.
void schedule_clipboard_restore(SavedClipboard saved, bool restore,
                                std::shared_ptr<ClipboardOffer> offer,
                                std::chrono::steady_clock::time_point pasted_at);

// Puts `saved` back at once while `offer` still owns the clipboard.
void restore_clipboard_now(const SavedClipboard& saved, const ClipboardOffer& offer);

}  // namespace murmurpad::output
