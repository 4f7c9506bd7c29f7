// The output focus gate's decisions and the one pending output, against a scripted text input.
#include "output/focus_monitor.hpp"

#include <gtest/gtest.h>

#include "log/log.hpp"
#include "output/scripted_text_input.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::output {
namespace {

using testing::Script;
using testing::ScriptedTextInput;
using testing::snapshot;

// The gate with CI set to the given value for its whole life; by default unset, as on a user's
// machine, whatever the build server sets.
struct Gate {
  explicit Gate(std::optional<std::string> ci = std::nullopt) : ci_env("CI", std::move(ci)) {}
  // The order of the members matters. The variable is set before the monitor is built and restored
  // after it is destroyed, and the script must exist before the monitor's text input takes its
  // share of it.
  murmurpad::testing::ScopedEnv ci_env;
  // Shared with the scripted input inside the monitor, so a test can change the next answer, or
  // read the call count, after the monitor has been built.
  std::shared_ptr<Script> script = std::make_shared<Script>();
  FocusMonitor monitor{std::make_unique<ScriptedTextInput>(script)};
};

TEST(FocusGate, DecidesFromTheSnapshotSecureBeforeEditable) {
  struct Case {
    platform::FocusSnapshot snapshot;
    std::optional<FocusBlockReason> expected;
  };
  // The arguments are focused, editable and secure, in that order. The fifth case fixes the
  // precedence: a field that is both secure and not editable is reported as secure.
  const Case cases[] = {
      {snapshot(true, true, false), std::nullopt},
      {snapshot(false, false, false), FocusBlockReason::FocusLost},
      {snapshot(false, true, false), FocusBlockReason::FocusLost},
      {snapshot(true, true, true), FocusBlockReason::SecureInput},
      {snapshot(true, false, true), FocusBlockReason::SecureInput},
      {snapshot(true, false, false), FocusBlockReason::NotEditable},
  };
  Gate gate;
  for (const Case& c : cases) {
    gate.script->snapshot = c.snapshot;
    EXPECT_EQ(gate.monitor.check_output_focus_gate(), c.expected);
    // Each check replaces the remembered snapshot, also when it blocks the output; one gate serves
    // all the cases to show it.
    EXPECT_EQ(gate.monitor.last_snapshot().is_focused, c.snapshot.is_focused);
  }
}

TEST(FocusGate, AFocusThatCannotBeExaminedPassesWithAWarning) {
  log::ScopedCapture capture;
  Gate gate;
  gate.script->snapshot = fail("The application of process 9 is not on the accessibility bus");
  EXPECT_EQ(gate.monitor.check_output_focus_gate(), std::nullopt);
  EXPECT_TRUE(capture.contains(log::Level::warn,
                               "[FocusMonitor] Failed to get focus snapshot: The application of "
                               "process 9 is not on the accessibility bus"));
}

TEST(FocusGate, OnlyCiOneOrTrueSkipsTheSnapshot) {
  for (const char* value : {"1", "true"}) {
    Gate gate(value);
    // This snapshot would let the output pass, so the block comes from the variable alone, and the
    // call count of zero shows the input was never asked.
    gate.script->snapshot = snapshot(true, true, false);
    EXPECT_EQ(gate.monitor.check_output_focus_gate(), FocusBlockReason::FocusLost) << value;
    EXPECT_EQ(gate.script->snapshot_calls, 0) << value;
  }
  // The comparison is exact: another spelling or value counts as if the variable were unset, and
  // the snapshot decides.
  for (const char* value : {"TRUE", "yes", "0"}) {
    Gate gate(value);
    gate.script->snapshot = snapshot(true, true, false);
    EXPECT_EQ(gate.monitor.check_output_focus_gate(), std::nullopt) << value;
  }
}

TEST(PendingOutput, TheLaterOfTwoBlockedSessionsStaysWithTheLastTarget) {
  log::ScopedCapture capture;
  Gate gate;
  gate.script->snapshot = snapshot(true, false, false);
  // The check comes first because it records the target. Holding an output back takes no target of
  // its own, so the pending output gets the one from this snapshot.
  ASSERT_EQ(gate.monitor.check_output_focus_gate(), FocusBlockReason::NotEditable);
  gate.monitor.set_pending_output("first", "one", FocusBlockReason::NotEditable);
  // There is a single slot, so this replaces the first output whole: session, text and reason. The
  // reason is the one passed in, not the one the gate last returned.
  gate.monitor.set_pending_output("second", "two", FocusBlockReason::FocusLost);
  auto pending = gate.monitor.read_pending_output();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->session_id, "second");
  EXPECT_EQ(pending->text, "two");
  EXPECT_EQ(pending->reason, FocusBlockReason::FocusLost);
  ASSERT_TRUE(pending->target_identity);
  EXPECT_EQ(pending->target_identity->pid, 42);
  EXPECT_TRUE(
      capture.contains(log::Level::info, "[FocusMonitor] Output pending for session second"));

  // A command that acted on the first output clears nothing once a newer one is held back.
  gate.monitor.clear_pending_output("first");
  // Reading does not use the output up: it was read once above and is still there.
  EXPECT_EQ(gate.monitor.read_pending_output()->session_id, "second");
  gate.monitor.clear_pending_output("second");
  EXPECT_FALSE(gate.monitor.has_pending_output());
  EXPECT_TRUE(capture.contains(log::Level::info,
                               "[FocusMonitor] Cleared pending output for session second"));
  const std::size_t logged = capture.records().size();
  // Without a session the call clears whatever is pending. Here nothing is, and the unchanged
  // record count shows that it then logs nothing.
  gate.monitor.clear_pending_output();
  EXPECT_EQ(capture.records().size(), logged);
}

}  // namespace
}  // namespace murmurpad::output
