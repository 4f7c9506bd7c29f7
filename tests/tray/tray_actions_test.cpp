// The recording and achievements items of the tray menu, against a fake of what they call.
#include "tray/tray_actions.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "runtime/runtime.hpp"
#include "support/eventually.hpp"

namespace murmurpad::tray {
namespace {

using nlohmann::json;

// One track_tray_action call as the fake received it.
struct Report {
  std::string action;
  bool success;
  json parameters;
};

// Stands in for the services behind the tray menu: the fields set what the calls answer, and
// reports and exits keep what the tray code asked for.
class FakeServices final : public TrayServices {
 public:
  std::atomic<bool> recording{false};
  std::atomic<bool> processing{false};
  // Success unless a test assigns a failure; it affects toggle_recording alone.
  Result<> start_outcome;
  std::vector<std::string> achievements;
  std::mutex mutex;
  std::vector<Report> reports;
  std::vector<int> exits;

  std::vector<Report> taken() {
    // Returns a copy, because the tests poll this while a handler on the executor may still be
    // adding a report.
    std::lock_guard lock(mutex);
    return reports;
  }

  bool is_recording_active() override { return recording; }
  bool is_processing_active() override { return processing; }
  asio::awaitable<Result<>> toggle_recording() override { co_return start_outcome; }
  // Succeeds whatever start_outcome holds, which lets a test tell stopping from starting.
  asio::awaitable<Result<>> stop_recording_if_active() override { co_return Result<>(); }
  asio::awaitable<Result<>> cancel_current_recording() override { co_return Result<>(); }
  asio::awaitable<Result<std::string>> retranscribe_last_audio(std::optional<std::string>,
                                                               float) override {
    // Calls that these tests do not depend on answer with an error rather than a silent success.
    co_return fail("unused");
  }
  asio::awaitable<Result<>> save_api_provider(std::string) override { co_return fail("unused"); }
  asio::awaitable<Result<>> save_input_language(std::string) override { co_return fail("unused"); }
  asio::awaitable<Result<>> save_translation_target_language(std::string) override {
    co_return fail("unused");
  }
  asio::awaitable<Result<>> trigger_frontend_update_check() override { co_return fail("unused"); }
  void track_tray_action(std::string action, bool success, json parameters) override {
    std::lock_guard lock(mutex);
    reports.push_back({std::move(action), success, std::move(parameters)});
  }
  asio::awaitable<Result<std::vector<std::string>>> consume_pending_achievements() override {
    co_return achievements;
  }
  void run_quit_confirmation_dialog(core::QuitConfirmationTexts) override {}
  bool has_pending_output() override { return false; }
  asio::awaitable<Result<>> inject_text(std::string) override { co_return fail("unused"); }
  asio::awaitable<Result<>> hide_bubble(std::string) override { co_return Result<>(); }
  bool main_window_exists() override { return false; }
  Result<> show_main_window() override { return {}; }
  Result<> emit_to_main_window(std::string, json) override { return {}; }
  Result<> emit_event(std::string, json) override { return {}; }
  Result<> open_url(std::string) override { return {}; }
  Result<> exit_application(int code) override {
    // Only notes the code, so a quit leaves the test process running.
    exits.push_back(code);
    return {};
  }
  void stop_queue_monitor() override {}
};

class TrayActionsTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();
  std::mutex mutex;
  std::vector<TrayIconRequest> icons;
  std::vector<bool> menus;

  // Binds the services held at this moment, so a test that wants a fresh fake must replace
  // services before calling this. The callbacks capture the fixture and must not run after it is
  // gone.
  TrayActionsRef actions() {
    auto made = std::make_shared<TrayActions>();
    made->services = services;
    made->state = core::create_app_state(nullptr);
    // Menu handlers continue on this executor after handle_tray_menu_event returns, which is why
    // the tests wait for their effects.
    made->executor = runtime::global().executor();
    // The shell's own session probes always answer false, so a true in a recorded request cannot
    // have come from them.
    made->shell = TrayInstance::create(TrayInstanceOptions{
        .kind = TrayInstanceKind::Shell,
        .executor = made->executor,
        .sessions = {.any_recording = [] { return false; }, .any_processing = [] { return false; }},
        .requests = {.icon =
                         [this](TrayIconRequest request) {
                           std::lock_guard lock(mutex);
                           icons.push_back(request);
                         },
                     .tooltip = [](TrayState) {},
                     .menu =
                         [this](bool recording, bool) {
                           std::lock_guard lock(mutex);
                           menus.push_back(recording);
                         }},
        .exiting = [] { return false; }});
    return made;
  }
};

TEST_F(TrayActionsTest, RecordingItemsReportTheirOutcomeAndState) {
  // The third row tells the two paths apart: with a recording running, "start" must stop it. Had
  // it called toggle_recording, "no microphone" would have made success false. The cancel row sets
  // the same failure and expects no state among its parameters.
  const struct {
    const char* item;
    bool recording;
    bool start_fails;
    const char* action;
    bool success;
    json parameters;
  } cases[] = {
      {"start", false, true, "toggle_recording", false, json{{"state", "start"}}},
      {"start", false, false, "toggle_recording", true, json{{"state", "start"}}},
      {"start", true, true, "toggle_recording", true, json{{"state", "stop"}}},
      {"cancel", false, true, "cancel_recording", true, json::object()},
  };
  for (const auto& c : cases) {
    // A new fake per case starts with no reports; otherwise the previous case's report would end
    // the wait at once and be checked in place of this one's.
    services = std::make_shared<FakeServices>();
    services->recording = c.recording;
    if (c.start_fails) services->start_outcome = fail("no microphone");
    handle_tray_menu_event(actions(), c.item);
    ASSERT_TRUE(testing::eventually([&] { return !services->taken().empty(); })) << c.item;
    const Report report = services->taken().front();
    EXPECT_EQ(report.action, c.action) << c.item;
    EXPECT_EQ(report.success, c.success) << c.item;
    EXPECT_EQ(report.parameters, c.parameters) << c.item;
  }
}

TEST_F(TrayActionsTest, SeenAchievementsRedrawTheTrayAsItStandsDuringARecording) {
  TrayActionsRef made = actions();
  // The ids and the flag are set together, and the fake then hands back the same two ids as seen,
  // so nothing should stay pending.
  made->state.pending_achievement_ids->lock()->assign({"first", "second"});
  made->state.has_pending_achievements->store(true);
  services->achievements = {"first", "second"};
  // Setting these after actions() still works, since made shares this same fake.
  services->recording = true;
  services->processing = true;
  handle_tray_menu_event(made, "show_achievements");
  // Waits for the icon alone, so the menu check below relies on the menu request being made no
  // later than the icon's.
  ASSERT_TRUE(testing::eventually([&] {
    std::lock_guard lock(mutex);
    return !icons.empty();
  }));
  std::lock_guard lock(mutex);
  EXPECT_TRUE(icons.front().recording);
  EXPECT_TRUE(icons.front().transcribing);
  // Comparing the whole vector also requires that the menu was rebuilt exactly once.
  EXPECT_EQ(menus, std::vector<bool>{true});
  EXPECT_FALSE(made->state.has_pending_achievements->load());
}

TEST_F(TrayActionsTest, NoSeenAchievementsChangeNeitherMenuNorIcon) {
  handle_tray_menu_event(actions(), "show_achievements");
  // The fake has no achievements by default. The report shows that the handler ran, so empty lists
  // below do not merely mean that it had not started.
  ASSERT_TRUE(testing::eventually([&] { return !services->taken().empty(); }));
  // An absence cannot be waited for, so a late icon or menu request gets 200 ms to turn up.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::lock_guard lock(mutex);
  EXPECT_TRUE(icons.empty());
  EXPECT_TRUE(menus.empty());
}

TEST_F(TrayActionsTest, TheQuitAnswerQuitsOnlyOnTheQuitButton) {
  const core::QuitConfirmationTexts texts{.title = "Release Local Model Memory?",
                                          .message = "m",
                                          .enable_and_quit = "Enable & Quit",
                                          .just_quit = "Just Quit",
                                          .cancel = "Cancel"};
  // The answer is compared with the button's text exactly: "just quit" differs only in case and
  // counts as a cancel, as does a dialog that gave no answer (nullopt).
  const struct {
    std::optional<std::string> answer;
    const char* action;
    bool exits;
  } cases[] = {
      {"Just Quit", "quit", true},
      {"Cancel", "quit_cancelled", false},
      {std::nullopt, "quit_cancelled", false},
      {"just quit", "quit_cancelled", false},
  };
  for (const auto& c : cases) {
    services = std::make_shared<FakeServices>();
    answer_quit_confirmation(*actions(), texts, c.answer);
    // Checked without waiting: the report and the exit must have happened by the time
    // answer_quit_confirmation returns. The exact count also rules out a second report.
    ASSERT_EQ(services->taken().size(), 1U) << c.action;
    EXPECT_EQ(services->taken().front().action, c.action);
    // Cancelling is reported as a success too; the action name alone tells the outcomes apart.
    EXPECT_TRUE(services->taken().front().success);
    // A quit must ask for exit code 0 once, and a cancel must leave the list empty.
    EXPECT_EQ(services->exits, c.exits ? std::vector<int>{0} : std::vector<int>{}) << c.action;
  }
}

}  // namespace
}  // namespace murmurpad::tray
