// The focus snapshot and the output focus gate against the GTK target on the accessibility bus,
// and the selection capture by accessibility and by copying.
#include "log/log.hpp"
#include "output/clipboard.hpp"
#include "output/focus_monitor.hpp"
#include "output/output_desktop.hpp"
#include "output/selection_context.hpp"
#include "platform/linux/desktop/ewmh_active_window.hpp"

namespace murmurpad::output::testing {
namespace {

TEST_F(OutputDesktop, TheGateLetsTextIntoTextFieldsOnly) {
  GtkTextTarget target;
  struct Case {
    std::string widget, role;
    std::optional<FocusBlockReason> expected;
  };
  const Case cases[] = {
      {"view", "text", std::nullopt},
      {"password", "password text", FocusBlockReason::SecureInput},
      {"button", "push button", FocusBlockReason::NotEditable},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(focus(target, c.widget, c.role)) << c.widget;
    EXPECT_EQ(check_output_focus_gate(), c.expected) << c.widget;
  }
  // The monitor keeps the snapshot of the latest check, here the one for the button, so a blocked
  // output still has a target that names its process, window and application.
  const platform::FocusSnapshot last = focus_monitor().last_snapshot();
  ASSERT_TRUE(last.target_id);
  EXPECT_EQ(last.target_id->pid, target.pid());
  EXPECT_EQ(last.window_title, "Send");
  EXPECT_EQ(last.target_id->app_id, "gtk_text_target");
  EXPECT_EQ(target.text("password"), "");

  // The gate is asked repeatedly because the window manager takes the focus away some time after
  // the request to minimise; a single check could still see the button as focused.
  ASSERT_TRUE(target.iconify());
  EXPECT_TRUE(eventually([] { return check_output_focus_gate() == FocusBlockReason::FocusLost; },
                         10s, 50ms));
}

// The application is on the accessibility bus but none of its widgets has the focus: it was
// examined, and keys sent into it would land on whatever the window does with them.
TEST_F(OutputDesktop, AnExaminedWindowWithNothingFocusedHoldsTheOutputBack) {
  GtkTextTarget target;
  // The text view gets the focus first, and only then is it taken away. This shows that the
  // application can be found on the bus, so the later result comes from the missing focus and not
  // from an application that has yet to register.
  ASSERT_TRUE(focus(target, "view", "text"));
  ASSERT_TRUE(target.focus("nothing"));
  log::ScopedCapture capture;
  EXPECT_TRUE(eventually([] { return check_output_focus_gate() == FocusBlockReason::FocusLost; },
                         10s, 50ms));
  // Both outcomes matter: an examination that finds nothing blocks the output and is logged as
  // information, while a failed examination would log this warning and let the output pass.
  EXPECT_FALSE(capture.contains(log::Level::warn, "[FocusMonitor] Failed to get focus snapshot"));
  EXPECT_TRUE(capture.contains(log::Level::info,
                               "[AT-SPI] focus_snapshot: No focused element found in process " +
                                   std::to_string(target.pid())));
}

// The application found for the focus is asked first the next time; the focus in another
// application is found all the same, and back in the first one again.
TEST_F(OutputDesktop, TheFocusedElementIsFoundInWhicheverApplicationHoldsTheFocus) {
  GtkTextTarget first;
  GtkTextTarget second;
  struct Step {
    GtkTextTarget* target;
    std::string widget, role;
  };
  // Each step moves to the other process, so the application that answered last is always the
  // wrong one to ask first. The roles differ from step to step as well, so an answer left over
  // from the previous step cannot pass.
  const Step steps[] = {
      {&first, "view", "text"},
      {&second, "button", "push button"},
      {&first, "password", "password text"},
      {&second, "entry", "text"},
  };
  for (const Step& step : steps) {
    EXPECT_TRUE(focus(*step.target, step.widget, step.role)) << step.widget;
  }
}

TEST_F(OutputDesktop, AnApplicationOffTheBusPassesTheGateWithAWarning) {
  GtkTextTarget target(/*accessibility_bridge=*/false);
  ASSERT_TRUE(target.focus("view"));
  // Without the accessibility bus the focus cannot be confirmed by widget and role, so the test
  // waits until the active window belongs to the target's process. Checking earlier could examine
  // whatever window was in front before.
  ASSERT_TRUE(eventually(
      [&] {
        auto owner = platform::desktop::active_window_owner();
        return owner && owner->pid == target.pid();
      },
      10s, 50ms));
  log::ScopedCapture capture;
  EXPECT_EQ(check_output_focus_gate(), std::nullopt);
  EXPECT_TRUE(capture.contains(log::Level::warn, "[FocusMonitor] Failed to get focus snapshot: "));
}

TEST_F(OutputDesktop, OnABuildMachineTheGateAsksNobody) {
  ScopedEnv ci("CI", "true");
  GtkTextTarget target;
  // The text view is a field the gate would normally let text into, so the block below can only
  // come from the CI variable. The log is then searched to show that no snapshot was attempted.
  ASSERT_TRUE(target.focus("view"));
  log::ScopedCapture capture;
  EXPECT_EQ(check_output_focus_gate(), FocusBlockReason::FocusLost);
  for (const log::Record& record : capture.records()) {
    EXPECT_EQ(record.message.find("focus_snapshot"), std::string::npos) << record.message;
  }
}

TEST_F(OutputDesktop, SelectionOnlyReadsTheSelectedRange) {
  GtkTextTarget target;
  ASSERT_TRUE(target.set_text("view", "hello brave 世界 world"));
  ASSERT_TRUE(focus(target, "view", "text"));
  // The range counts characters and leaves out its end: "brave " takes 6 to 11 and the two Chinese
  // characters 12 and 13. Counted in UTF-8 bytes, the same text would end at 18.
  ASSERT_TRUE(target.select(6, 14));
  run([&] {
    auto context = capture_selection(false);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->text, "brave 世界");
    EXPECT_EQ(context->image, std::nullopt);
    // Three characters on each side of offset 6, where the selection starts, are "lo " and "bra".
    // The cursor position is relative to the returned text, hence 3 and not 6.
    auto around = platform::platform_factories().text_input()->text_around_cursor(3, 3);
    ASSERT_TRUE(around) << around.error();
    EXPECT_EQ(around->text, "lo bra");
    EXPECT_EQ(around->cursor_pos, 3u);
  });
}

TEST_F(OutputDesktop, ExecuteInstructionCopiesTheSelectionAndPutsTheClipboardBack) {
  GtkTextTarget target;
  ASSERT_TRUE(target.set_text("view", "hello brave world"));
  ASSERT_TRUE(focus(target, "view", "text"));
  run([&] {
    ASSERT_TRUE(target.set_clipboard("earlier"));
    ASSERT_TRUE(target.select(6, 11));
    log::ScopedCapture capture;
    auto copied = capture_selection(true);
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->text, "brave");
    EXPECT_TRUE(capture.contains(log::Level::info, "(source=copied, text_len=5, image=no)"));
    // The earlier content is waited for, since the clipboard may be put back only after the
    // capture has returned.
    EXPECT_TRUE(eventually([&] { return target.clipboard() == "earlier"; }, 5s, 50ms));

    // Nothing selected: the clipboard's content stands in, and the clipboard is not rewritten.
    ASSERT_TRUE(target.select(3, 3));
    ASSERT_TRUE(target.set_clipboard("latest"));
    // Comparing the text alone would miss a rewrite with the same content. Taking over the
    // clipboard changes its owner, so an unchanged owner shows that nobody wrote to it.
    const unsigned long owner = clipboard_owner();
    auto latest = capture_selection(true);
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->text, "latest");
    EXPECT_TRUE(capture.contains(log::Level::info, "(source=latest, text_len=6, image=no)"));
    EXPECT_EQ(clipboard_owner(), owner);
  });
}

TEST_F(OutputDesktop, ASecretClipboardIsNeverContext) {
  GtkTextTarget target;
  run([&] {
    ASSERT_TRUE(target.set_secret_clipboard("hunter2"));
    // The plain read succeeds, which proves that the clipboard does hold text. The empty snapshot
    // below is therefore due to the secret mark and not to an empty clipboard.
    ASSERT_TRUE(read_clipboard_text());
    const ClipboardSnapshot snapshot = read_clipboard_snapshot();
    EXPECT_FALSE(snapshot.has_content());
  });
}

}  // namespace
}  // namespace murmurpad::output::testing
