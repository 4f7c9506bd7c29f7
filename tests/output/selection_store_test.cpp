// The selection context's hand-over between the capture and the recording start, and its store,
// with the accessibility selection scripted.
#include <gtest/gtest.h>

#include "log/log.hpp"
#include "output/scripted_text_input.hpp"
#include "output/selection_context.hpp"
#include "platform/fallback/fallback_factories.hpp"
#include "platform/platform_factories.hpp"
#include "support/eventually.hpp"
#include "unicode/utf8.hpp"

namespace murmurpad::output {
namespace {

using testing::Script;
using testing::ScriptedTextInput;

// Registers a text input that answers with `selected`, where nullopt stands for a selection
// without text; everything else comes from the fallback table. The returned script is the one the
// factory uses, so a test can change it later. The check is an EXPECT because ASSERT cannot be
// used in a function that returns a value.
std::shared_ptr<Script> install_script(std::optional<std::string> selected) {
  auto script = std::make_shared<Script>();
  platform::SelectionSnapshot selection;
  selection.text = std::move(selected);
  script->selection = selection;
  platform::PlatformFactories table = platform::fallback_platform_factories();
  // The lambda holds its own share of the script, which therefore lives on after the test body has
  // dropped its pointer.
  table.text_input = [script] { return std::make_unique<ScriptedTextInput>(script); };
  EXPECT_TRUE(platform::register_platform_factories(std::move(table)));
  return script;
}

std::optional<std::string> taken_text(const std::string& session) {
  auto context = take_selection_context(session);
  if (!context) return std::nullopt;
  return context->text;
}

TEST(SelectionContext, ReachesTheSessionWhetherTheRecordingStartsBeforeOrAfterTheCapture) {
  auto script = install_script("selected words");
  // Capture first: the result waits for the session.
  start_selection_capture(false);
  // Gives the capture time to end, so that the attach really comes second.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  attach_selection_context("after");
  EXPECT_EQ(taken_text("after"), "selected words");

  // Session first: it waits for the capture.
  script->selection_delay = std::chrono::milliseconds(300);
  start_selection_capture(false);
  attach_selection_context("before");
  // The scripted 300 ms delay keeps the capture busy here; without it the context could already be
  // there.
  EXPECT_FALSE(selection_context_for("before"));
  EXPECT_TRUE(
      murmurpad::testing::eventually([] { return selection_context_for("before").has_value(); }));
  EXPECT_EQ(taken_text("before"), "selected words");
}

TEST(SelectionContext, ANewCaptureForgetsTheSessionAnEarlierOneWaitedFor) {
  install_script(std::nullopt);
  attach_selection_context("stale");  // its capture yielded nothing
  start_selection_capture(false);
  // Something that must not appear cannot be polled for, so the check follows a fixed wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(selection_context_for("stale"));
}

TEST(SelectionContext, BlankSelectionsAreNotKeptAndLongOnesAreCut) {
  install_script("   \n ");
  start_selection_capture(false);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  attach_selection_context("blank");
  EXPECT_FALSE(selection_context_for("blank"));

  log::ScopedCapture capture;
  // Exactly at the limit nothing is cut; only a longer text is.
  const std::string exact(kMaxSelectionChars, 'x');
  EXPECT_EQ(truncate_selection(exact), exact);
  std::string long_text;
  // Each ü takes two bytes in UTF-8, so the text is 10000 characters but 20000 bytes. A limit
  // counted in bytes would leave 4096 characters and fail the count below.
  for (int i = 0; i < 10000; ++i) long_text += "ü";
  auto cut = truncate_selection(long_text);
  ASSERT_TRUE(cut);
  EXPECT_EQ(unicode::scalar_count(*cut), kMaxSelectionChars);
  EXPECT_TRUE(capture.contains(log::Level::info,
                               "[SelectionContext] Truncating selection from 10000 to 8192 chars"));
  EXPECT_EQ(truncate_selection(""), std::nullopt);
}

TEST(SelectionContext, AnInstructionCaptureBeforeTheClipboardIsInstalledSendsNoCopyShortcut) {
  // Nothing in this binary installs the application's clipboard.
  log::ScopedCapture capture;
  EXPECT_EQ(capture_selection(true), std::nullopt);
  EXPECT_TRUE(capture.contains(
      log::Level::warn, "[SelectionContext] Clipboard capture skipped: app handle unavailable"));
  // Neither line of the later copy stage may appear, which shows that the capture stopped before
  // it.
  EXPECT_FALSE(capture.contains(log::Level::info, "starting clipboard capture"));
  EXPECT_FALSE(capture.contains(log::Level::warn, "Clipboard copy failed"));
}

TEST(SelectionContext, TheStoreKeeps64SessionsAndEvictsOneForThe65th) {
  install_script("context");
  // One more than the capacity of 64: session-100 to session-164. Starting at 100 keeps every
  // number at three digits, so the order by name is also the order of insertion, and session-100
  // is first in both.
  for (int i = 0; i < 65; ++i) {
    start_selection_capture(false);
    const std::string session = "session-" + std::to_string(100 + i);
    // Each context must be stored before the next round, because a new capture forgets a session
    // still waiting for an earlier one.
    ASSERT_TRUE(murmurpad::testing::eventually([&] {
      // The capture has ended once the session it meets is stored at once.
      attach_selection_context(session);
      return selection_context_for(session).has_value();
    }));
  }
  EXPECT_EQ(selection_store_size(), kSelectionStoreCapacity);
  // The first entry in the store's order made room; the newest is in.
  EXPECT_FALSE(selection_context_for("session-100"));
  // Also shows that the eviction did not hit the entry that caused it.
  EXPECT_TRUE(selection_context_for("session-164"));
  discard_selection_context("session-164");
  EXPECT_EQ(selection_store_size(), kSelectionStoreCapacity - 1);
}

}  // namespace
}  // namespace murmurpad::output
