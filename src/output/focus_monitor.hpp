// The output focus gate and the pending output. Before a text is typed or pasted, the gate
// looks at the element with the keyboard focus; when it cannot take the text, the text is held
// back as the one pending output of the process, which the bubble offers to copy, retry or
// dismiss.
//
// With the environment variable CI set to "1" or "true" the gate always reports focus_lost and
// never asks the platform.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>

#include "core/app_state.hpp"
#include "platform/focus_block_reason.hpp"
#include "platform/text_input.hpp"

namespace murmurpad::output {

using platform::focus_block_reason_name;
using platform::FocusBlockReason;

struct PendingOutput {
  core::SessionId session_id;
  std::string text;
  FocusBlockReason reason = FocusBlockReason::FocusLost;
  std::chrono::system_clock::time_point created_at;
  // Who had the focus at the last gate check.
  std::optional<platform::FocusTargetId> target_identity;
};

class FocusMonitor {
 public:
  explicit FocusMonitor(std::unique_ptr<platform::TextInput> text_input);

  // None: the text may be delivered now. Blocks while the snapshot is taken.
  std::optional<FocusBlockReason> check_output_focus_gate();

  void set_pending_output(core::SessionId session_id, std::string text, FocusBlockReason reason);
  std::optional<PendingOutput> read_pending_output() const;
  bool has_pending_output() const;
  // With `only_session`, clears only while the pending output is still that session's, so a
  // newer one held back in between is kept.
  void clear_pending_output(std::optional<core::SessionId> only_session = std::nullopt);

  platform::FocusSnapshot last_snapshot() const;

 private:
  std::unique_ptr<platform::TextInput> text_input_;
  mutable std::shared_mutex snapshot_mutex_;
  platform::FocusSnapshot last_snapshot_;
  mutable std::shared_mutex pending_mutex_;
  std::optional<PendingOutput> pending_;
};

// The process-wide monitor, made on first use with the platform's text input service.
FocusMonitor& focus_monitor();

std::optional<FocusBlockReason> check_output_focus_gate();
void set_pending_output(core::SessionId session_id, std::string text, FocusBlockReason reason);
std::optional<PendingOutput> read_pending_output();
bool has_pending_output();
void clear_global_pending_output();
void clear_pending_output_of(const core::SessionId& session_id);

}  // namespace murmurpad::output
