// Every service of the fallback table, as the registry hands it out with no table installed and
// as the Linux table hands it out for the services that have no Linux implementation yet.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/linux_platform.hpp"
#include "platform/platform_factories.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"

namespace murmurpad::platform {
namespace {

// The state of the platform registry a test runs with: left as it is, or after the Linux
// initialisation.
enum class Setup { NothingRegistered, LinuxTable };

// Runs each test body once per setup. Expectations that differ on Linux are skipped inside the
// tests.
class FallbackServices : public ::testing::TestWithParam<Setup> {
 protected:
  void SetUp() override {
    if (GetParam() == Setup::LinuxTable) init_linux_platform();
  }
  // The registry is asked on each call, after SetUp has run, so no test holds a table from before
  // the Linux initialisation.
  const PlatformFactories& table() const { return platform_factories(); }
};

// Turns a result into a string that can be compared with the expected message. An unexpected
// success becomes "<succeeded>", which shows up as a readable mismatch. The value is never read,
// so this also works for Result<>.
template <class T>
std::string error_of(const Result<T>& result) {
  return result ? std::string("<succeeded>") : result.error();
}

// One row of the table below. The operation is both the label in a failure and the key by which a
// row is skipped on Linux, so the two spellings must agree.
struct Refusal {
  const char* operation;
  // Takes the table as an argument, so a service is created only when the row is run, not when the
  // list is built.
  std::function<std::string(const PlatformFactories&)> call;
  std::string expected;
};

TEST_P(FallbackServices, OperationsThatNeedTheSystemFailWithTheFeatureNamed) {
  // The message names the feature, not the method. Muting and unmuting the output are expected to
  // name the mute query, while toggling names mute control.
  const std::vector<Refusal> refusals = {
      {"play_cue_sound",
       [](auto& t) { return error_of(t.audio()->play_cue_sound(CueSound::Start)); },
       "Platform not supported: Audio playback"},
      {"set_system_volume", [](auto& t) { return error_of(t.audio()->set_system_volume(0.5F)); },
       "Platform not supported: Volume control"},
      {"get_system_volume", [](auto& t) { return error_of(t.audio()->get_system_volume()); },
       "Platform not supported: Volume query"},
      {"toggle_system_mute", [](auto& t) { return error_of(t.audio()->toggle_system_mute()); },
       "Platform not supported: Mute control"},
      {"is_system_muted", [](auto& t) { return error_of(t.audio()->is_system_muted()); },
       "Platform not supported: Mute query"},
      {"mute_system_output", [](auto& t) { return error_of(t.audio()->mute_system_output()); },
       "Platform not supported: Mute query"},
      {"unmute_system_output", [](auto& t) { return error_of(t.audio()->unmute_system_output()); },
       "Platform not supported: Mute query"},
      {"request_microphone_permission",
       [](auto& t) { return error_of(t.permissions()->request_microphone_permission()); },
       "Platform not supported: Microphone permission"},
      {"request_accessibility_permission",
       [](auto& t) { return error_of(t.permissions()->request_accessibility_permission()); },
       "Platform not supported: Accessibility permission"},
      {"open_system_settings microphone",
       [](auto& t) {
         return error_of(t.permissions()->open_system_settings(SettingsPane::Microphone));
       },
       "Platform not supported: System settings"},
      {"open_system_settings privacy",
       [](auto& t) {
         // A second pane with the same expected message shows that the refusal does not depend on
         // the pane.
         return error_of(t.permissions()->open_system_settings(SettingsPane::Privacy));
       },
       "Platform not supported: System settings"},
      {"music_play_pause", [](auto& t) { return error_of(t.system_actions()->music_play_pause()); },
       "Platform not supported: Media control"},
      {"music_next_track", [](auto& t) { return error_of(t.system_actions()->music_next_track()); },
       "Platform not supported: Media control"},
      {"music_previous_track",
       [](auto& t) { return error_of(t.system_actions()->music_previous_track()); },
       "Platform not supported: Media control"},
      {"show_notification",
       [](auto& t) { return error_of(t.system_actions()->show_notification("Title", "Body")); },
       "Platform not supported: Notifications"},
      {"text_around_cursor",
       [](auto& t) { return error_of(t.text_input()->text_around_cursor(10, 10)); },
       "Platform not supported: Text input monitoring"},
      {"focused_element_value",
       [](auto& t) { return error_of(t.text_input()->focused_element_value()); },
       "Platform not supported: Text input monitoring"},
      {"start_focus_observer",
       [](auto& t) {
         // The receiver stays alive until the lambda returns, so the channel still has its reader
         // while the observer is being refused.
         auto [sender, receiver] = runtime::unbounded_channel<FocusSnapshot>();
         return error_of(t.text_input()->start_focus_observer(std::move(sender)));
       },
       "Platform not supported: Focus observer"},
      {"start_text_change_subscription",
       [](auto& t) {
         auto [sender, receiver] = runtime::unbounded_channel<TextChange>();
         // A default target id is enough, because the subscription is refused whatever the target.
         return error_of(
             t.text_input()->start_text_change_subscription(FocusTargetId{}, std::move(sender)));
       },
       "Platform not supported: Text change monitoring"},
  };
  // The Linux table has these services of its own (tests/platform/linux).
  const std::set<std::string> linux_sound = {
      "play_cue_sound", "set_system_volume", "get_system_volume", "toggle_system_mute",
      "is_system_muted", "mute_system_output", "unmute_system_output", "show_notification",
      "music_play_pause", "music_next_track", "music_previous_track",
      // the permission requests, which answer the current status (tests/platform/linux),
      "request_microphone_permission", "request_accessibility_permission",
      // and the text input service on the accessibility bus (tests/output)
      "text_around_cursor", "focused_element_value", "start_focus_observer",
      "start_text_change_subscription"};
  // A row is skipped before its call, so this test never plays a sound or sends a notification
  // through the Linux services. Only the two open_system_settings rows run in both setups.
  for (const auto& refusal : refusals) {
    if (GetParam() == Setup::LinuxTable && linux_sound.contains(refusal.operation)) continue;
    SCOPED_TRACE(refusal.operation);
    // EXPECT_EQ lets the loop go on, so one run lists every row that differs.
    EXPECT_EQ(refusal.call(table()), refusal.expected);
  }
}

// Holds for both setups: permissions are denied, and unknown geometry or windows come back empty
// instead of as made-up values.
TEST_P(FallbackServices, QueriesAnswerNeutralValues) {
  auto permissions = table().permissions();
  EXPECT_EQ(permissions->microphone_status(), PermissionStatus::Denied);
  EXPECT_EQ(permissions->accessibility_status(), PermissionStatus::Denied);

  auto screens = table().screens();
  // A negative x places the monitor left of the origin, and the scale of 2.0 differs from 1.0, so
  // a fallback that ignored the description would be noticed.
  const MonitorDescription monitor{
      .x = -1920, .y = 0, .width = 3840, .height = 2160, .scale_factor = 2.0};
  const ScreenMetrics metrics = screens->screen_metrics(monitor);
  EXPECT_FALSE(metrics.dock.has_value());
  // Both scales repeat the 2.0 of the description.
  EXPECT_EQ(metrics.effective_scale, 2.0);
  EXPECT_EQ(metrics.reported_scale, 2.0);
  EXPECT_FALSE(metrics.work_area.has_value());
  EXPECT_FALSE(metrics.at_zero_y.has_value());
  EXPECT_FALSE(screens->dock_info(monitor).has_value());
  // The hook gives nothing to check, so returning normally is the whole expectation.
  screens->screens_hook();

  auto window = table().active_window();
  EXPECT_FALSE(window->frontmost_window_bounds().has_value());
  EXPECT_FALSE(window->frontmost_app_and_title().has_value());
  window->active_window_hook();
  EXPECT_FALSE(window->active_window_text().has_value());
}

TEST_P(FallbackServices, TextInputSeesNoFocusedElementAtTheTimeOfAsking) {
  if (GetParam() == Setup::LinuxTable) GTEST_SKIP() << "the Linux table reads AT-SPI";
  auto text_input = table().text_input();
  // The two clock readings enclose both queries, so captured_at must be stamped during the call. A
  // default time point, which is the clock's epoch, would lie before the first reading.
  const auto before = std::chrono::system_clock::now();
  auto snapshot = text_input->focus_snapshot();
  auto selection = text_input->selected_text();
  const auto after = std::chrono::system_clock::now();

  // Having no focused element is a successful answer with empty fields, not an error. The
  // assertion must come first because the lines below dereference the result.
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_FALSE(snapshot->app_name.has_value());
  EXPECT_FALSE(snapshot->window_title.has_value());
  EXPECT_FALSE(snapshot->target_id.has_value());
  EXPECT_FALSE(snapshot->is_focused);
  EXPECT_FALSE(snapshot->is_editable);
  EXPECT_FALSE(snapshot->is_secure_input);
  EXPECT_FALSE(snapshot->can_output());
  EXPECT_GE(snapshot->captured_at, before);
  EXPECT_LE(snapshot->captured_at, after);

  ASSERT_TRUE(selection.has_value());
  EXPECT_FALSE(selection->range.has_value());
  EXPECT_FALSE(selection->text.has_value());
  EXPECT_FALSE(selection->target_id.has_value());
  EXPECT_FALSE(selection->is_secure_input);
  EXPECT_GE(selection->captured_at, before);
  EXPECT_LE(selection->captured_at, after);

  // Nothing was started in this test, so stopping must also work without an observer or a
  // subscription.
  text_input->stop_focus_observer();
  text_input->stop_text_change_subscription();
}

TEST_P(FallbackServices, RefusedFocusObserverClosesTheCallersChannel) {
  if (GetParam() == Setup::LinuxTable) GTEST_SKIP() << "the Linux table reads AT-SPI";
  auto [sender, receiver] = runtime::unbounded_channel<FocusSnapshot>();
  // The sender is moved into the call, so the refusal has to let go of it. If it were kept
  // somewhere, the receiver below would find an open, empty channel.
  EXPECT_FALSE(table().text_input()->start_focus_observer(std::move(sender)).has_value());
  // A closed channel is what ends a task waiting for focus events.
  auto next = receiver.try_recv();
  ASSERT_FALSE(next.has_value());
  EXPECT_EQ(next.error(), runtime::ChannelError::closed());
}

// Carries the answers out of the coroutine to the test body. The ASSERT macros leave with a plain
// return, which a coroutine does not allow.
struct AudioControlAnswers {
  Result<RecordingAudioState> muted;
  Result<> restored;
  Result<bool> is_muted;
  Result<float> volume;
  Result<> volume_set;
  Result<> mute;
  Result<> unmute;
};

// The shared pointer is taken by value, so the coroutine itself keeps the control alive across
// each co_await.
runtime::asio::awaitable<AudioControlAnswers> ask_everything(
    std::shared_ptr<AudioControl> control) {
  auto muted = co_await control->mute_for_recording();
  // The state says that the recording muted the output, so the restore is asked for the case that
  // has something to undo.
  auto restored = co_await control->restore_after_recording(
      RecordingAudioState{.muted_by_us = true, .was_muted = false, .prior_mute = false});
  auto is_muted = co_await control->is_output_muted();
  auto volume = co_await control->get_output_volume();
  // Set after the volume was read, so the 1.0 expected below is the fallback's own answer and not
  // a stored value.
  auto volume_set = co_await control->set_output_volume(0.3F);
  auto mute = co_await control->mute_output();
  auto unmute = co_await control->unmute_output();
  co_return AudioControlAnswers{muted, restored, is_muted, volume, volume_set, mute, unmute};
}

TEST_P(FallbackServices, AudioControlSucceedsWithoutTouchingTheOutput) {
  if (GetParam() == Setup::LinuxTable) GTEST_SKIP() << "the Linux table controls PulseAudio";
  auto control = table().audio_control();
  EXPECT_EQ(control->control_name(), "Unsupported Platform Audio Control");
  EXPECT_EQ(control->platform_kind(), AudioControlKind::Unsupported);
  // The number is fixed as well as the name, so an enumerator inserted before Unsupported fails
  // here.
  EXPECT_EQ(static_cast<int>(control->platform_kind()), 2);

  runtime::Runtime runtime({.worker_threads = 1, .blocking_threads = 1});
  auto answers = runtime::block_on(runtime.executor(), ask_everything(control));
  // Two levels are checked: the outer value says that the coroutine finished, and each field has a
  // result of its own.
  ASSERT_TRUE(answers.has_value());
  ASSERT_TRUE(answers->muted.has_value());
  EXPECT_EQ(*answers->muted, RecordingAudioState{});
  // Empty is different from false here: no earlier mute state was found out.
  EXPECT_FALSE(answers->muted->prior_mute.has_value());
  EXPECT_TRUE(answers->restored.has_value());
  ASSERT_TRUE(answers->is_muted.has_value());
  EXPECT_FALSE(*answers->is_muted);
  ASSERT_TRUE(answers->volume.has_value());
  EXPECT_EQ(*answers->volume, 1.0F);
  EXPECT_TRUE(answers->volume_set.has_value());
  EXPECT_TRUE(answers->mute.has_value());
  EXPECT_TRUE(answers->unmute.has_value());
}

// Names must be unique within the suite. A further Setup value needs its own branch, since it
// would otherwise be called "NothingRegistered" a second time.
std::string setup_name(const ::testing::TestParamInfo<Setup>& setup) {
  return setup.param == Setup::LinuxTable ? "LinuxTable" : "NothingRegistered";
}

// The names come out as Tables/FallbackServices.<test>/LinuxTable, which is the form a test filter
// has to match.
INSTANTIATE_TEST_SUITE_P(Tables, FallbackServices,
                         ::testing::Values(Setup::NothingRegistered, Setup::LinuxTable),
                         setup_name);

}  // namespace
}  // namespace murmurpad::platform
