// The usage events of the list commands, called in this process on real files in a private HOME.
#include <gtest/gtest.h>

#include <mutex>

#include "commands/command_request.hpp"
#include "core/shortcuts.hpp"
#include "input/shortcut_commands.hpp"
#include "input/shortcuts/shortcut_fakes.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::input {
namespace {

using Event = std::pair<std::string, std::map<std::string, std::string>>;

// Collects the usage events the commands send while a test runs. The sender captures this and is
// set through a free function, so it would outlive the fixture; the destructor replaces it with
// nullptr before the members it writes to are destroyed.
class ShortcutUsage : public ::testing::Test {
 protected:
  ShortcutUsage() {
    // The tests address shortcuts by the ids of this default list, so it has to be in the state
    // before a command runs.
    state_.shortcuts->set(core::default_shortcuts());
    register_shortcut_commands(state_);
    set_shortcut_usage_sender([this](std::string name, std::map<std::string, std::string> params) {
      std::lock_guard lock(mutex_);
      events_.emplace_back(std::move(name), std::move(params));
    });
  }
  ~ShortcutUsage() override { set_shortcut_usage_sender(nullptr); }

  commands::CommandAnswer call(std::string name, nlohmann::json args) {
    return call_command(std::move(name), std::move(args));
  }
  // Taking the events also empties the list, so each expectation covers just what was sent since
  // the previous events() call. A test that skips a call would see older events mixed into the
  // next comparison.
  std::vector<Event> events() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }

  // Declared before state_, so the private HOME is in place when the state is created and is
  // removed after the state is gone.
  testing::TempHome home_;
  core::AppState state_ = core::create_app_state(nullptr);
  std::mutex mutex_;
  std::vector<Event> events_;
};

TEST_F(ShortcutUsage, EachChangeSendsItsEvent) {
  ASSERT_TRUE(call("update_shortcut", {{"id", "default-recording-shortcut"},
                                       {"mode", "Hold"},
                                       {"action", "Cancel"}})
                  .ok);
  // The request names a mode and an action, yet one event comes back and it reports the mode
  // alone, with the old and the new value.
  EXPECT_EQ(events(), (std::vector<Event>{{"shortcut_updated",
                                           {{"keys", "Control+Option+Space"},
                                            {"field", "mode"},
                                            {"old_value", "SingleOrLong"},
                                            {"new_value", "Hold"}}}}));
  // An update that carries nothing but the id succeeds and sends no event.
  ASSERT_TRUE(call("update_shortcut", {{"id", "default-recording-shortcut"}}).ok);
  EXPECT_TRUE(events().empty());

  ASSERT_TRUE(
      call("add_shortcut", {{"keys", "Control+Super+D"}, {"mode", "double_tap"}, {"action", "Dictate"}})
          .ok);
  // The event holds the parsed names, not the request's spelling: double_tap is reported as
  // DoubleTap and Dictate as Record.
  EXPECT_EQ(events(), (std::vector<Event>{{"shortcut_added",
                                           {{"keys", "Control+Super+D"},
                                            {"mode", "DoubleTap"},
                                            {"action", "Record"}}}}));

  ASSERT_TRUE(call("update_shortcut_keys",
                   {{"id", "default-paste-previous-shortcut"}, {"keys", "Control+Command+V"}})
                  .ok);
  EXPECT_TRUE(events().empty());
  ASSERT_TRUE(call("update_shortcut_keys",
                   {{"id", "default-paste-previous-shortcut"}, {"keys", "Control+Super+P"}})
                  .ok);
  // The old keys are those of the call before, which succeeded without an event of its own.
  EXPECT_EQ(events(), (std::vector<Event>{{"shortcut_keys_changed",
                                           {{"old_keys", "Control+Command+V"},
                                            {"new_keys", "Control+Super+P"},
                                            {"action", "PastePrevious"}}}}));

  // Removing an unknown id counts as success, but no event may claim a removal.
  ASSERT_TRUE(call("remove_shortcut", {{"id", "nothing"}}).ok);
  EXPECT_TRUE(events().empty());
  ASSERT_TRUE(call("remove_shortcut", {{"id", "default-mouse-middle-shortcut"}}).ok);
  EXPECT_EQ(events(), (std::vector<Event>{{"shortcut_removed",
                                           {{"keys", "MouseMiddle"},
                                            {"action", "RecordWithEnter"}}}}));
}

// A list that cannot be saved stays as it was in memory too, removal included.
TEST_F(ShortcutUsage, AFailedWriteChangesNothing) {
  // A directory with an entry inside stands where the list's file belongs. It can be neither
  // opened for writing nor replaced by renaming a file over it, so the save fails.
  std::filesystem::create_directories(home_.data_dir() / "shortcuts.json" / "blocked");
  const commands::CommandAnswer removed =
      call("remove_shortcut", {{"id", "default-mouse-middle-shortcut"}});
  EXPECT_FALSE(removed.ok);
  // Three is the size of the default list, so the entry is still there after the refused removal.
  EXPECT_EQ(state_.shortcuts->get().size(), 3u);
  EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace murmurpad::input
