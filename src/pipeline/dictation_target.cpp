/*
 * Records which window and process had the focus for a session, and later tells whether the focus
 * has gone elsewhere. remember_dictation_target must run first; dictation_target_moved consumes
 * the entry, so a second call for the same session finds nothing and returns none. Both query the
 * window manager without holding the mutex, which guards only the list of entries.
 */
#include "pipeline/dictation_target.hpp"

#include <fmt/format.h>

#include <deque>
#include <mutex>
#include <utility>

#include "platform/linux/desktop/ewmh_active_window.hpp"

namespace murmurpad::pipeline {
namespace {

// As many as the session pool holds: a session that never reaches the output (failed, cancelled)
// leaves its entry behind until newer ones push it out.
constexpr std::size_t kKept = 10;

struct Kept {
  core::SessionId session_id;
  FocusedApplication application;
};

std::mutex& kept_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::deque<Kept>& kept() {
  static std::deque<Kept> entries;
  return entries;
}

// No value means the focus could not be read, while a value without a window means that no window
// is active. A window whose owner cannot be read also counts as unreadable.
std::optional<FocusedApplication> focused_application() {
  auto window = platform::desktop::active_window_id();
  if (!window) return std::nullopt;
  FocusedApplication focused{.window = *window, .pid = std::nullopt};
  if (!focused.window) return focused;
  auto owner = platform::desktop::active_window_owner();
  if (!owner) return std::nullopt;
  focused.pid = owner->pid;
  return focused;
}

// At most one entry can match, because remembering a session erases its earlier one. The
// application is moved out before erase destroys the entry.
std::optional<FocusedApplication> take_kept(const core::SessionId& session_id) {
  std::scoped_lock lock(kept_mutex());
  std::deque<Kept>& entries = kept();
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->session_id != session_id) continue;
    FocusedApplication application = std::move(it->application);
    entries.erase(it);
    return application;
  }
  return std::nullopt;
}

}  // namespace

// Two windows of process 4242 count as the same application. If either side lacks a process, the
// windows decide, and two sides without a window are equal.
bool FocusedApplication::same_application(const FocusedApplication& other) const {
  if (pid && other.pid) return *pid == *other.pid;
  return window == other.window;
}

std::string FocusedApplication::describe() const {
  if (!window) return "no window";
  if (!pid) return fmt::format("window {:#x}", *window);
  return fmt::format("window {:#x} of process {}", *window, *pid);
}

void remember_dictation_target(const core::SessionId& session_id) {
  std::optional<FocusedApplication> focused = focused_application();
  if (!focused) return;
  std::scoped_lock lock(kept_mutex());
  std::deque<Kept>& entries = kept();
  // A session remembered again moves to the newest end, so the front is always the oldest entry.
  // With ten kept, an eleventh session pushes out the first.
  std::erase_if(entries, [&](const Kept& entry) { return entry.session_id == session_id; });
  entries.push_back(Kept{session_id, std::move(*focused)});
  while (entries.size() > kKept) entries.pop_front();
}

std::optional<std::string> dictation_target_moved(const core::SessionId& session_id) {
  const std::optional<FocusedApplication> target = take_kept(session_id);
  if (!target) return std::nullopt;
  const std::optional<FocusedApplication> now = focused_application();
  // An unreadable focus is treated as not moved, so it does not hold the text back.
  if (!now || now->same_application(*target)) return std::nullopt;
  return "the focus moved from " + target->describe() + " to " + now->describe() +
         " since the recording ended";
}

}  // namespace murmurpad::pipeline
