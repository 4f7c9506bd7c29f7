/*
 * Judges from a fresh focus snapshot whether output may go ahead, and keeps at most one output
 * that was held back. A successful query in the gate check stores its snapshot, and
 * set_pending_output takes the target identity from the stored one, so the check belongs before
 * it. Snapshot and pending output have a mutex each, and no method holds both at once. The free
 * functions forward to a single monitor for the whole process.
 */
#include "output/focus_monitor.hpp"

#include <mutex>
#include <string_view>
#include <utility>

#include "log/log.hpp"
#include "output/output_log.hpp"
#include "platform/ci_environment.hpp"
#include "platform/platform_factories.hpp"

namespace murmurpad::output {
namespace {

using platform::ci_environment;

platform::FocusSnapshot empty_snapshot() {
  platform::FocusSnapshot snapshot;
  snapshot.captured_at = std::chrono::system_clock::now();
  return snapshot;
}

}  // namespace

FocusMonitor::FocusMonitor(std::unique_ptr<platform::TextInput> text_input)
    : text_input_(std::move(text_input)), last_snapshot_(empty_snapshot()) {
  // Under CI, or when the first query fails, the empty snapshot stays, so last_snapshot() has a
  // value to return from the start.
  if (ci_environment()) return;
  auto snapshot = text_input_->focus_snapshot();
  if (snapshot) last_snapshot_ = std::move(*snapshot);
}

std::optional<FocusBlockReason> FocusMonitor::check_output_focus_gate() {
  if (ci_environment()) return FocusBlockReason::FocusLost;
  auto snapshot = text_input_->focus_snapshot();
  // A failed query gives the same answer as an open gate and leaves the stored snapshot as it was.
  if (!snapshot) {
    log::warn(kFocusLogTarget, "[FocusMonitor] Failed to get focus snapshot: " + snapshot.error());
    return std::nullopt;
  }
  {
    // The lock covers only the assignment, not the platform query. The snapshot is copied rather
    // than moved because the checks below still read it.
    std::unique_lock lock(snapshot_mutex_);
    last_snapshot_ = *snapshot;
  }
  // The order picks the reason when several apply: a focused secure field that is also not
  // editable reports SecureInput.
  if (!snapshot->is_focused) return FocusBlockReason::FocusLost;
  if (snapshot->is_secure_input) return FocusBlockReason::SecureInput;
  if (!snapshot->is_editable) return FocusBlockReason::NotEditable;
  return std::nullopt;
}

void FocusMonitor::set_pending_output(core::SessionId session_id, std::string text,
                                      FocusBlockReason reason) {
  std::optional<platform::FocusTargetId> target;
  {
    std::shared_lock lock(snapshot_mutex_);
    target = last_snapshot_.target_id;
  }
  // session_id is moved into the pending output below, so the log line, written after the lock is
  // released, needs its own copy.
  const std::string logged = session_id;
  {
    std::unique_lock lock(pending_mutex_);
    // Replaces an earlier pending output as a whole, whichever session it came from.
    pending_ = PendingOutput{.session_id = std::move(session_id),
                             .text = std::move(text),
                             .reason = reason,
                             .created_at = std::chrono::system_clock::now(),
                             .target_identity = std::move(target)};
  }
  log::info(kFocusLogTarget, "[FocusMonitor] Output pending for session " + logged);
}

std::optional<PendingOutput> FocusMonitor::read_pending_output() const {
  std::shared_lock lock(pending_mutex_);
  return pending_;
}

bool FocusMonitor::has_pending_output() const {
  std::shared_lock lock(pending_mutex_);
  return pending_.has_value();
}

void FocusMonitor::clear_pending_output(std::optional<core::SessionId> only_session) {
  std::unique_lock lock(pending_mutex_);
  if (!pending_) return;
  // A session given here clears only its own output, so a late call cannot drop one that a newer
  // session has stored since; without one, whatever is pending goes.
  if (only_session && pending_->session_id != *only_session) return;
  log::info(kFocusLogTarget,
            "[FocusMonitor] Cleared pending output for session " + pending_->session_id);
  pending_.reset();
}

platform::FocusSnapshot FocusMonitor::last_snapshot() const {
  std::shared_lock lock(snapshot_mutex_);
  return last_snapshot_;
}

FocusMonitor& focus_monitor() {
  // Never destroyed: output tasks may still ask it while the process exits.
  static FocusMonitor* const monitor =
      new FocusMonitor(platform::platform_factories().text_input());
  return *monitor;
}

std::optional<FocusBlockReason> check_output_focus_gate() {
  return focus_monitor().check_output_focus_gate();
}

void set_pending_output(core::SessionId session_id, std::string text, FocusBlockReason reason) {
  focus_monitor().set_pending_output(std::move(session_id), std::move(text), reason);
}

std::optional<PendingOutput> read_pending_output() {
  return focus_monitor().read_pending_output();
}

bool has_pending_output() {
  return focus_monitor().has_pending_output();
}

void clear_global_pending_output() {
  focus_monitor().clear_pending_output();
}

void clear_pending_output_of(const core::SessionId& session_id) {
  focus_monitor().clear_pending_output(session_id);
}

}  // namespace murmurpad::output
