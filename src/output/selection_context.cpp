/*
 * Captures the user's selection when a recording starts and joins it with the session id, which
 * arrives separately. start_selection_capture empties the slots, numbers the press and posts the
 * capture to the blocking pool; attach_selection_context brings the session. Whichever comes
 * second moves the context into the store, where it is later copied, taken or discarded by session
 * id. The slots and the store have a mutex each, and code that needs both locks the slots first.
 */
#include "output/selection_context.hpp"

#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "log/log.hpp"
#include "output/clipboard.hpp"
#include "output/key_strokes.hpp"
#include "output/output_log.hpp"
#include "platform/platform_factories.hpp"
#include "runtime/runtime.hpp"
#include "unicode/text.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::output {
namespace {

using namespace std::chrono_literals;

constexpr auto kCopyWait = 300ms;
// Each poll sleeps before it reads, so the first look comes after about 30 ms and at most ten fit
// into the wait.
constexpr auto kCopyPoll = 30ms;

// `pending` and `waiting` are never both set: each side fills its own slot only after finding the
// other one empty, under the same lock.
struct CaptureSlots {
  std::mutex mutex;                         // both slots, taken before the store's
  std::optional<SelectionContext> pending;  // a finished capture no session claimed yet
  std::optional<core::SessionId> waiting;   // a session that started before its capture ended
  std::uint64_t generation = 0;             // of the latest start_selection_capture
};

struct SelectionStore {
  std::mutex mutex;
  std::map<core::SessionId, SelectionContext> entries;
};

// Allocated once and never destroyed, as is the store below, so a capture still running on a pool
// thread while the process exits does not meet a destroyed mutex.
CaptureSlots& slots() {
  static CaptureSlots* const instance = new CaptureSlots();
  return *instance;
}

SelectionStore& store() {
  static SelectionStore* const instance = new SelectionStore();
  return *instance;
}

std::string yes_no(bool value) {
  return value ? "yes" : "no";
}

std::size_t chars(const std::optional<std::string>& text) {
  return text ? unicode::scalar_count(*text) : 0;
}

// A missing text and an empty one count as the same.
bool differs(const ClipboardSnapshot& a, const ClipboardSnapshot& b) {
  return a.text.value_or("") != b.text.value_or("") || a.image != b.image;
}

bool has_usable_content(const SelectionContext& context) {
  return (context.text && !unicode::trim(*context.text).empty()) || context.image;
}

// With the store locked: room for one more entry.
void make_room(std::map<core::SessionId, SelectionContext>& entries, bool log_eviction) {
  // With 63 entries nothing happens; with 64 one goes, so the insert that follows stays within the
  // capacity. The map is sorted by session id, so the one that goes has the smallest id.
  if (entries.size() < kSelectionStoreCapacity) return;
  auto first = entries.begin();
  if (log_eviction) {
    log::warn(kFocusLogTarget, "[SelectionContext] Store at capacity (" +
                                   std::to_string(kSelectionStoreCapacity) +
                                   "), removing stale entry " + first->first);
  }
  entries.erase(first);
}

// A finished capture of the press numbered `generation`.
void hand_over(SelectionContext context, std::uint64_t generation) {
  // Returns before touching the slots, so a session that is waiting just stays without a context.
  if (!has_usable_content(context)) return;
  CaptureSlots& s = slots();
  std::lock_guard lock(s.mutex);
  // A later press started a capture of its own: this one belongs to nobody.
  if (generation != s.generation) return;
  // The session is not known yet; attach_selection_context will pick the context up from here.
  if (!s.waiting) {
    s.pending = std::move(context);
    return;
  }
  // The slot is emptied in the same locked section that reads it, so one wait is answered by one
  // capture.
  const core::SessionId session = std::move(*s.waiting);
  s.waiting.reset();
  SelectionStore& st = store();
  std::lock_guard store_lock(st.mutex);
  auto existing = st.entries.find(session);
  // What the session already has wins; the capture fills only the missing half.
  if (existing != st.entries.end()) {
    if (!existing->second.text) existing->second.text = std::move(context.text);
    if (!existing->second.image) existing->second.image = std::move(context.image);
    return;
  }
  make_room(st.entries, false);
  st.entries.emplace(session, std::move(context));
}

std::optional<SelectionContext> capture_by_accessibility() {
  auto selection = platform::platform_factories().text_input()->selected_text();
  // A failed read is logged, whereas an empty selection is an ordinary case and ends quietly.
  if (!selection) {
    log::warn(kFocusLogTarget,
              "[SelectionContext] Failed to capture selection: " + selection.error());
    return std::nullopt;
  }
  if (!selection->text || selection->text->empty()) return std::nullopt;
  return SelectionContext{.text = truncate_selection(*selection->text), .image = std::nullopt};
}

void restore_before(const ClipboardSnapshot& before) {
  if (before.text) {
    auto written = write_clipboard_text(*before.text);
    if (!written) {
      log::warn(
          kFocusLogTarget,
          "[SelectionContext] Failed to restore clipboard text after copy: " + written.error());
    }
  } else if (before.image) {
    auto written = write_clipboard_image_png(*before.image);
    if (!written) {
      log::warn(
          kFocusLogTarget,
          "[SelectionContext] Failed to restore clipboard image after copy: " + written.error());
    }
  }
  log::info(kFocusLogTarget,
            "[SelectionContext] ExecuteInstruction: clipboard restored after capture");
}

std::optional<SelectionContext> capture_by_clipboard() {
  log::info(kFocusLogTarget,
            "[SelectionContext] ExecuteInstruction: selection capture via clipboard");
  // Before start-up has installed the clipboard nothing could be read back, so no copy shortcut
  // goes to the user's application either.
  if (!clipboard_installed()) {
    log::warn(kFocusLogTarget,
              "[SelectionContext] Clipboard capture skipped: app handle unavailable");
    return std::nullopt;
  }
  // Has to be read before the copy keys go out: it is both the yardstick for "something new was
  // copied" and the content to put back.
  const ClipboardSnapshot before = read_clipboard_snapshot();
  log::info(kFocusLogTarget,
            "[SelectionContext] ExecuteInstruction: starting clipboard capture (before_text_len=" +
                std::to_string(chars(before.text)) +
                ", before_image=" + yes_no(before.image.has_value()) + ")");
  // A failure does not end the capture. After a time-out the keys may still arrive, so the
  // clipboard is polled either way.
  if (auto copied = send_copy_keystroke(); !copied) {
    log::warn(kFocusLogTarget, "[SelectionContext] Clipboard copy failed: " + copied.error().text);
  } else {
    log::info(kFocusLogTarget, "[SelectionContext] ExecuteInstruction: copy shortcut sent");
  }
  std::optional<ClipboardSnapshot> latest;
  std::optional<ClipboardSnapshot> result;
  std::string source;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < kCopyWait) {
    std::this_thread::sleep_for(kCopyPoll);
    ClipboardSnapshot current = read_clipboard_snapshot();
    // Kept even when it is not accepted below, as the fallback if nothing new turns up.
    latest = current;
    // If the selection equals what the clipboard already held, this never becomes true: the loop
    // runs its full time and `latest`, with the same text, is used.
    if (current.has_content() && differs(current, before)) {
      result = std::move(current);
      source = "copied";
      break;
    }
  }
  if (!result) {
    // `before` serves only when not a single poll took place.
    source = latest ? "latest" : "before";
    result = latest ? std::move(*latest) : before;
  }
  // Also true when the clipboard was emptied during the wait, so the old content is put back in
  // that case too.
  if (differs(*result, before)) restore_before(before);
  log::info(kFocusLogTarget,
            "[SelectionContext] ExecuteInstruction: clipboard capture finished (source=" + source +
                ", text_len=" + std::to_string(chars(result->text)) +
                ", image=" + yes_no(result->image.has_value()) + ")");
  const bool has_text = result->text && !unicode::trim(*result->text).empty();
  if (!has_text && !result->image) {
    log::info(kFocusLogTarget,
              "[SelectionContext] ExecuteInstruction: no clipboard context captured");
    return std::nullopt;
  }
  SelectionContext context{.text = result->text ? truncate_selection(*result->text) : std::nullopt,
                           .image = std::move(result->image)};
  log::info(kFocusLogTarget, "[SelectionContext] Captured selection via copy (text_len=" +
                                 std::to_string(chars(context.text)) +
                                 ", image=" + yes_no(context.image.has_value()) + ")");
  return context;
}

}  // namespace

ClipboardSnapshot read_clipboard_snapshot() {
  ClipboardSnapshot snapshot;
  // Comes before any read, so marked content never enters a snapshot. Failed reads leave their
  // field empty as well, so a caller cannot tell an error from an empty clipboard.
  if (clipboard_marked_secret()) return snapshot;
  auto text = read_clipboard_text();
  if (text && !unicode::trim(*text).empty()) snapshot.text = std::move(*text);
  auto image = read_clipboard_image_png();
  if (image) snapshot.image = std::move(*image);
  return snapshot;
}

std::optional<std::string> truncate_selection(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // The limit counts Unicode scalars, not bytes, so text in a multi-byte script is allowed more
  // bytes.
  const std::size_t count = unicode::scalar_count(text);
  if (count <= kMaxSelectionChars) return std::string(text);
  log::info(kFocusLogTarget, "[SelectionContext] Truncating selection from " +
                                 std::to_string(count) + " to " +
                                 std::to_string(kMaxSelectionChars) + " chars");
  // Each decode moves `pos` past one whole character, so the cut never splits one. For 8193
  // characters of two bytes each, `pos` ends at 16384 and only the last character is dropped.
  std::size_t pos = 0;
  for (std::size_t i = 0; i < kMaxSelectionChars; ++i) unicode::decode_next(text, pos);
  return std::string(text.substr(0, pos));
}

std::optional<SelectionContext> capture_selection(bool is_execute_instruction) {
  return is_execute_instruction ? capture_by_clipboard() : capture_by_accessibility();
}

// Must come before attach_selection_context for the same recording, because it also forgets a
// waiting session.
void start_selection_capture(bool is_execute_instruction) {
  std::uint64_t generation = 0;
  {
    CaptureSlots& s = slots();
    std::lock_guard lock(s.mutex);
    s.pending.reset();
    s.waiting.reset();
    // Raised in the same locked section as the resets. If capture 5 is still running when a new
    // press makes this 6, hand_over sees 5 against 6 and drops the late result.
    generation = ++s.generation;
  }
  // The capture may sleep through the whole copy wait, which is why it runs on the blocking pool.
  // The lock is already released here.
  runtime::global().post_blocking([is_execute_instruction, generation] {
    if (auto context = capture_selection(is_execute_instruction)) {
      hand_over(std::move(*context), generation);
    }
  });
}

void attach_selection_context(const core::SessionId& session_id) {
  CaptureSlots& s = slots();
  std::lock_guard lock(s.mutex);
  // The capture is still running or yielded nothing usable. The session waits without blocking; in
  // the second case it never gets a context.
  if (!s.pending) {
    s.waiting = session_id;
    return;
  }
  SelectionContext context = std::move(*s.pending);
  s.pending.reset();
  // Taken for the log line now, since the context is moved into the store below.
  const std::size_t text_len = chars(context.text);
  const bool image = context.image.has_value();
  {
    SelectionStore& st = store();
    std::lock_guard store_lock(st.mutex);
    // Replacing the entry of a known session does not grow the store, so nothing is evicted for
    // it.
    if (!st.entries.contains(session_id)) make_room(st.entries, true);
    st.entries.insert_or_assign(session_id, std::move(context));
  }
  log::info(kFocusLogTarget, "[SelectionContext] Attached selection to session " + session_id +
                                 " (text_len=" + std::to_string(text_len) +
                                 ", image=" + yes_no(image) + ")");
}

std::optional<SelectionContext> take_selection_context(const core::SessionId& session_id) {
  SelectionStore& st = store();
  std::lock_guard lock(st.mutex);
  // Lookup and removal are one step under the lock, so of two callers with the same id only one
  // gets the context.
  auto node = st.entries.extract(session_id);
  if (node.empty()) return std::nullopt;
  return std::move(node.mapped());
}

std::optional<SelectionContext> selection_context_for(const core::SessionId& session_id) {
  SelectionStore& st = store();
  std::lock_guard lock(st.mutex);
  auto it = st.entries.find(session_id);
  if (it == st.entries.end()) return std::nullopt;
  // Returns a copy, since the entry may be changed or erased as soon as the lock is released.
  return it->second;
}

void discard_selection_context(const core::SessionId& session_id) {
  SelectionStore& st = store();
  std::lock_guard lock(st.mutex);
  // An id without an entry is no error.
  st.entries.erase(session_id);
}

// Leaves the store alone, so contexts already attached to sessions stay.
void clear_selection_capture_state() {
  CaptureSlots& s = slots();
  std::lock_guard lock(s.mutex);
  s.pending.reset();
  s.waiting.reset();
}

std::size_t selection_store_size() {
  SelectionStore& st = store();
  std::lock_guard lock(st.mutex);
  return st.entries.size();
}

}  // namespace murmurpad::output
