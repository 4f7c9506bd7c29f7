// A TextInput whose answers the test sets: the focus snapshot and the selection, with a count
// of the calls made.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/text_input.hpp"

namespace murmurpad::output::testing {

// Shared by the test and each ScriptedTextInput made from it. The mutex guards snapshot and
// selection; selection_delay is read without it, so set it while no selection is being read.
// Untouched, both answers are successes with default contents, not errors.
struct Script {
  std::mutex mutex;
  Result<platform::FocusSnapshot> snapshot = platform::FocusSnapshot{};
  Result<platform::SelectionSnapshot> selection = platform::SelectionSnapshot{};
  std::atomic<int> snapshot_calls{0};
  std::chrono::milliseconds selection_delay{0};  // how long reading the selection takes
};

class ScriptedTextInput final : public platform::TextInput {
 public:
  // Sharing the script lets a factory hand out a new object per call while the test can still
  // change the answers afterwards.
  explicit ScriptedTextInput(std::shared_ptr<Script> script) : script_(std::move(script)) {}

  Result<platform::FocusSnapshot> focus_snapshot() override {
    ++script_->snapshot_calls;
    std::lock_guard lock(script_->mutex);
    return script_->snapshot;
  }
  Result<platform::SelectionSnapshot> selected_text() override {
    // Sleeps before taking the lock, so the test can set the selection meanwhile and the answer is
    // the one in place when the delay ends.
    std::this_thread::sleep_for(script_->selection_delay);
    std::lock_guard lock(script_->mutex);
    return script_->selection;
  }
  Result<platform::TextAroundCursor> text_around_cursor(std::size_t, std::size_t) override {
    return fail("not scripted");
  }
  Result<std::string> focused_element_value() override { return fail("not scripted"); }
  Result<> start_focus_observer(runtime::UnboundedSender<platform::FocusSnapshot>) override {
    return fail("not scripted");
  }
  void stop_focus_observer() override {}
  Result<> start_text_change_subscription(platform::FocusTargetId,
                                          runtime::UnboundedSender<platform::TextChange>) override {
    return fail("not scripted");
  }
  void stop_text_change_subscription() override {}

 private:
  std::shared_ptr<Script> script_;
};

// Only a focused snapshot has a target, and it is the same one each time, so two focused snapshots
// count as one element.
inline platform::FocusSnapshot snapshot(bool focused, bool editable, bool secure) {
  platform::FocusSnapshot s;
  s.is_focused = focused;
  s.is_editable = editable;
  s.is_secure_input = secure;
  if (focused) s.target_id = platform::FocusTargetId{.pid = 42, .element_hash = 7, .app_id = "x"};
  return s;
}

}  // namespace murmurpad::output::testing
