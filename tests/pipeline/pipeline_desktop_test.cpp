// A finished transcript through the whole result pipeline into the GTK target: text rules,
// polishing through a scripted chat client, the acceptance check, the pending polish decision
// and the final output through the real typing and focus gate.
#include <fmt/format.h>

#include <algorithm>

#include "commands/front_end_events.hpp"
#include "log/log.hpp"
#include "output/focus_monitor.hpp"
#include "output/output_desktop.hpp"
#include "pipeline/focus_restore.hpp"
#include "pipeline/polish_decisions.hpp"
#include "pipeline/result_processor.hpp"
#include "pipeline/result_style.hpp"
#include "pipeline/session_output_order.hpp"
#include "platform/linux/desktop/ewmh_active_window.hpp"
#include "polish/active_polishing.hpp"
#include "support/event_recorder.hpp"
#include "support/http_stand_in.hpp"
#include "support/run_io.hpp"
#include "telemetry/analytics_storage.hpp"
#include "telemetry/usage_events.hpp"
#include "telemetry/user_stats_store.hpp"

namespace murmurpad::pipeline {
namespace {

using namespace std::chrono_literals;
using murmurpad::testing::EventRecorder;
using murmurpad::testing::run_io;
using output::testing::eventually;
using output::testing::GtkTextTarget;

const core::SessionId kSession = "3f2b8c1e-6d4a-4e5f-9a7b-1c2d3e4f5a6b";
// Used where one test needs two dictations, since the output order and the pending decisions are
// kept by session.
const core::SessionId kSecondSession = "9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d";

// Runs the real result processor and text output against a GTK window, with the application's side
// replaced by hooks. A test sets the polishing settings and the scripted reply, focuses a field,
// and dictates inside run(). It then watches three places: the text in the field, the recorded
// events and what the hooks were given.
class PipelineDesktop : public output::testing::OutputDesktop {
 protected:
  // The event sink and the hooks are in place before the processor starts, since it works on this
  // same state from then on.
  void SetUp() override {
    OutputDesktop::SetUp();
    // Payloads are parsed on arrival, so tests can read single fields from them.
    commands::set_event_sink([this](std::string_view name, std::string_view payload) {
      events.record(name, nlohmann::ordered_json::parse(payload));
    });
    // Typing, so that nothing depends on the clipboard of this process's main loop.
    set_setting(core::BooleanSetting::disable_clipboard, true);
    state.hooks.app_available = true;
    state.hooks.state = core::create_app_state(telemetry::make_user_stats_store());
    state.hooks.state.groq_api_key->set("gsk_test_key_0123456789");
    // Whatever id is asked for, the session counts as still processing, so no result is treated as
    // belonging to a finished or unknown one.
    state.hooks.session_state = [](const core::SessionId&) {
      return std::optional<PoolSessionState>(PoolSessionState::Processing);
    };
    // Reads the member at the time of the call, so a test can still set it after SetUp.
    state.hooks.take_enter_after_output_mark = [this](const core::SessionId&) {
      return enter_after_output;
    };
    // Scripted model: it notes the request before anything else, so a failing one is recorded as
    // well. A set chat_failure wins over polished_reply, and with neither set the text comes back
    // unchanged.
    state.hooks.chat_completion =
        [this](ChatRequest request) -> asio::awaitable<Result<ChatReply>> {
      chat_requests.push_back(request.user_text);
      context_turns.push_back(request.context_turns);
      if (chat_failure) co_return fail(*chat_failure);
      ChatReply reply;
      reply.text = polished_reply ? *polished_reply : request.user_text;
      co_return reply;
    };
    start_result_processor(state);
  }

  // The result processor loop and the text output task work on `state`: its channels are
  // closed first, and it goes only once both tasks have let go of their receivers.
  void TearDown() override {
    { auto closing = std::move(state.result_sender); }
    // The sender was moved into a block of its own and destroyed there, which closes the channel.
    // The write lock can be had only when the loop no longer holds its receiver. Results are
    // closed before output because the processor still passes text on to the output task.
    EXPECT_TRUE(eventually([&] { return state.result_receiver_lock.try_write().has_value(); }));
    { auto closing = std::move(state.output_sender); }
    EXPECT_TRUE(eventually([&] { return state.output_receiver_lock.try_write().has_value(); }));
    OutputDesktop::TearDown();
  }

  // With check_similarity off, a reply is accepted however far it strays from the transcript. A
  // test may call this again between dictations to change the rules for the next one.
  void polishing_settings(bool check_similarity, std::uint32_t context_rounds = 0) {
    polish::AiPolishingSettings settings;
    settings.check_similarity = check_similarity;
    settings.context_rounds = context_rounds;
    settings.similarity_threshold = 0.9F;
    ASSERT_TRUE(polish::persist_ai_polishing_settings(settings));
  }

  // Enters the pipeline where a finished transcription would. The session takes its place in the
  // output order before its result is sent. A failed ASSERT in here leaves only this helper, so
  // the calling test goes on to its own waits.
  void dictate(std::string text) {
    run_io(register_session_output_order(kSession, state));
    TranscriptionResultMessage message;
    message.text = std::move(text);
    message.meta.language = "en";
    message.meta.model = "whisper-large-v3-turbo";
    message.meta.session_id = kSession;
    ASSERT_TRUE(state.result_sender.send(std::move(message)));
  }

  // Hooks stored here may refer to locals of a test, so a test waits for its results before it
  // returns.
  ResultProcessorState state;
  EventRecorder events;
  std::vector<std::string> chat_requests;
  // One list for each chat request, at the same index as in chat_requests.
  std::vector<std::vector<std::string>> context_turns;
  std::optional<std::string> polished_reply;
  std::optional<std::string> chat_failure;
  bool enter_after_output = false;
};

TEST_F(PipelineDesktop, ADictationIsCleanedPolishedAndTypedIntoTheFocusedView) {
  // Without the similarity check and with the echoing model, any change in the typed text comes
  // from the text rules alone.
  polishing_settings(false);
  GtkTextTarget target;
  ASSERT_TRUE(focus(target, "view", "text"));
  run([&] {
    dictate("um did the build pass ?");
    EXPECT_TRUE(eventually([&] { return target.text("view") == "did the build pass?"; }, 10s, 20ms))
        << *target.text("view");
    ASSERT_TRUE(events.wait_for("transcription_complete", 5s));
    EXPECT_EQ(events.named("transcription_complete")[0].payload["text"], "did the build pass?");
  });
  // The filler is gone before the model sees the text.
  EXPECT_EQ(chat_requests, (std::vector<std::string>{"did the build pass?"}));
}

// The usage record of a delivered dictation reaches the analytics service once it is typed.
TEST_F(PipelineDesktop, ADeliveredDictationSendsItsSessionRecord) {
  murmurpad::testing::HttpStandIn analytics;
  analytics.on("POST", "/mp/collect", murmurpad::testing::StandInReply::text("", 204));
  murmurpad::testing::ScopedEnv url("MURMURPAD_GA4_BASE_URL", analytics.base_url());
  murmurpad::testing::ScopedEnv id("MURMURPAD_GA4_MEASUREMENT_ID", "G-ABCDEFGHIJ");
  murmurpad::testing::ScopedEnv secret("MURMURPAD_GA4_API_SECRET", "s");
  ASSERT_TRUE(telemetry::install_ga4_storage(
      telemetry::make_file_analytics_storage("1.8.7-nightly.4", telemetry::analytics_host_dirs())));
  polishing_settings(false);
  GtkTextTarget target;
  ASSERT_TRUE(focus(target, "view", "text"));
  std::optional<nlohmann::json> params;
  run([&] {
    dictate("um did the build pass ?");
    EXPECT_TRUE(eventually(
        [&] {
          // Other events may be posted to the same address, so every body is searched for the one
          // by its name. Parsing with exceptions off turns a malformed body into a value that is
          // no object, and the loop passes over it.
          for (const auto& request : analytics.requests()) {
            const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
            if (body.is_object() && body["events"][0]["name"] == "session_completed") {
              params = body["events"][0]["params"];
            }
          }
          return params.has_value();
        },
        10s, 20ms));
  });
  ASSERT_TRUE(params);
  EXPECT_EQ((*params)["mode"], "batch");
  EXPECT_EQ((*params)["success"], true);
  EXPECT_EQ((*params)["transcription_model"], "whisper-large-v3-turbo");
  EXPECT_EQ((*params)["language"], "en");
  // Input counts the transcript as it came in, with the filler and the space before the mark: "um
  // did the build pass ?" has 23 characters. Output counts what was typed: "did the build pass?"
  // has 19.
  EXPECT_EQ((*params)["input_char_count"], 23);
  EXPECT_EQ((*params)["output_char_count"], 19);
  EXPECT_EQ((*params)["trigger_mode"], "unknown");
  EXPECT_EQ((*params)["app_version"], "1.8.7-nightly.4");
}

TEST_F(PipelineDesktop, EnterFollowsOnlyAMarkedSessionsTypedOutput) {
  polishing_settings(false);
  enter_after_output = true;
  GtkTextTarget target;
  ASSERT_TRUE(focus(target, "view", "text"));
  run([&] {
    dictate("send it now");
    // The Enter key shows up in the text view as a line break after the output.
    EXPECT_TRUE(eventually([&] { return target.text("view") == "send it now\n"; }, 10s, 20ms))
        << *target.text("view");
  });
}

// Without the application there is nothing to watch later edits through: the typed output
// is not tracked, and the log says why.
TEST_F(PipelineDesktop, TypedOutputWithoutTheApplicationIsNotTrackedForLaterEdits) {
  polishing_settings(false);
  state.hooks.app_available = false;
  // Atomic, since the hook may be called from another thread than the one that reads the count.
  std::atomic<int> tracked = 0;
  state.hooks.start_post_edit_tracking = [&](const core::SessionId&, const std::string&) {
    ++tracked;
  };
  GtkTextTarget target;
  ASSERT_TRUE(focus(target, "view", "text"));
  // Opened before the dictation, so that the warning falls within the capture.
  log::ScopedCapture capture;
  run([&] {
    dictate("track this");
    ASSERT_TRUE(events.wait_for("transcription_complete", 10s));
    EXPECT_TRUE(eventually([&] { return target.text("view") == "track this"; }, 10s, 20ms))
        << *target.text("view");
  });
  EXPECT_EQ(tracked, 0);
  EXPECT_TRUE(capture.contains(log::Level::warn,
                               "📝 [PostEdit] get_app_handle() returned None "
                               "(session=" +
                                   kSession + ")"));
}

TEST_F(PipelineDesktop, ARejectedPolishWaitsForTheUsersChoiceAndIsSettledOnce) {
  // The reply shares few words with the transcript, which puts its similarity below the 0.9
  // threshold and leads to a rejection.
  polishing_settings(true);
  polished_reply = "Here is a completely different answer to your question about builds.";
  GtkTextTarget target;
  ASSERT_TRUE(focus(target, "view", "text"));
  run([&] {
    dictate("the build is green");
    ASSERT_TRUE(events.wait_for("bubble-polish-rejected", 10s));
    const auto rejected = events.named("bubble-polish-rejected")[0].payload;
    EXPECT_EQ(rejected["session_id"], kSession);
    EXPECT_EQ(rejected["rejected_text"], *polished_reply);
    // The threshold is set as 0.9F, which widens to about 0.89999998 as a double. The event must
    // carry the decimal 0.9, so a plain widening of the float would fail here.
    EXPECT_EQ(rejected["similarity_threshold"], 0.9);
    EXPECT_LT(rejected["similarity_score"].get<double>(), 0.9);
    // Nothing announces that no text was typed, so the test gives a wrong output 300 ms to show
    // before it looks at the view.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(target.text("view"), "");
    EXPECT_EQ(run_io(pending_polish_decision_count()), 1u);

    // Accepting types the polished text; a second choice finds nothing left.
    auto accepted = run_io(postprocess_and_output_text(kSession, false, state));
    // The flag chooses the text: false takes the polished reply, true keeps the transcript. The
    // outer result tells of errors, the inner value whether a decision was waiting.
    ASSERT_TRUE(accepted);
    EXPECT_TRUE(*accepted);
    EXPECT_TRUE(eventually([&] { return target.text("view") == *polished_reply; }, 10s, 20ms))
        << *target.text("view");
    // No session is named here. With nothing pending the call still succeeds and answers false.
    auto again = run_io(postprocess_and_output_text(std::nullopt, true, state));
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
  });
}

// The history's side: what the record learns once the text is out (before the dictation counts
// as complete), and the context the first polishing request takes from the newest records.
TEST_F(PipelineDesktop, TheHistoryRecordLearnsWhatIsOutputAndGivesTheFirstContext) {
  // Two context rounds are kept, which is what makes the list drop an entry by the second request.
  polishing_settings(false, 2);
  // Guards both vectors, which the hook fills while the pipeline runs.
  std::mutex mutex;
  std::vector<HistoryFinalText> updates;
  // Completions already reported when an update came: the update runs before the completion.
  std::vector<std::size_t> completions_at_update;
  GtkTextTarget target;
  // The hook fails each time on purpose: the text must still be typed and reported as complete,
  // with only a warning in the log.
  state.hooks.persist_history_final_text = [&](const HistoryFinalText& update) -> Result<bool> {
    std::lock_guard lock(mutex);
    updates.push_back(update);
    completions_at_update.push_back(events.named("transcription_complete").size());
    return fail(std::string("disk full"));
  };
  state.hooks.history_style_match = [](const FrontWindowRead&) {
    return std::optional<std::string>("work_formal");
  };
  int history_reads = 0;
  // The returned texts include one with outer spaces, a blank one and the very text being
  // polished, to show which are trimmed and which are left out.
  state.hooks.recent_history_texts = [&history_reads](const std::optional<core::SessionId>&) {
    ++history_reads;
    return std::vector<std::string>{"  the newest  ", "did the build pass?", "", "an older one"};
  };
  ASSERT_TRUE(focus(target, "view", "text"));
  log::ScopedCapture capture;
  run([&] {
    polished_reply = "Did the build pass?";
    dictate("um did the build pass ?");
    EXPECT_TRUE(eventually([&] { return target.text("view") == "Did the build pass?"; }, 10s, 20ms))
        << *target.text("view");
    // From here on the similarity check applies, so the second dictation ends in a rejection while
    // the first was accepted outright.
    polishing_settings(true, 2);
    polished_reply = "Here is a completely different answer to your question about builds.";
    // Sent by hand because dictate() is tied to the first session.
    run_io(register_session_output_order(kSecondSession, state));
    TranscriptionResultMessage message;
    message.text = "the build is green";
    message.meta.language = "en";
    message.meta.session_id = kSecondSession;
    ASSERT_TRUE(state.result_sender.send(std::move(message)));
    ASSERT_TRUE(events.wait_for("bubble-polish-rejected", 10s));
    // True keeps the transcript, so "the build is green" goes out in place of the rejected reply.
    auto rejected = run_io(postprocess_and_output_text(kSecondSession, true, state));
    ASSERT_TRUE(rejected);
    // The view was not cleared, so the second text follows the first directly.
    EXPECT_TRUE(eventually(
        [&] { return target.text("view") == "Did the build pass?the build is green"; }, 10s, 20ms))
        << *target.text("view");
  });
  std::lock_guard lock(mutex);
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[0].session_id, kSession);
  EXPECT_EQ(updates[0].final_text, "Did the build pass?");
  EXPECT_TRUE(updates[0].ai_stage);
  // The record keeps the transcript as it came in, filler included, next to the polished final
  // text.
  EXPECT_EQ(updates[0].transcript, "um did the build pass ?");
  EXPECT_EQ(updates[0].style_id, "work_formal");
  EXPECT_FALSE(updates[0].rejected_polished_text);
  // The first update saw no completion and the second only that of the first dictation, so each
  // one ran ahead of its own.
  EXPECT_EQ(completions_at_update, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(updates[1].session_id, kSecondSession);
  EXPECT_EQ(updates[1].final_text, "the build is green");
  // The user chose the transcript, so the final text does not count as the model's, yet the
  // refused reply is kept in the record.
  EXPECT_FALSE(updates[1].ai_stage);
  EXPECT_EQ(updates[1].rejected_polished_text, *polished_reply);
  EXPECT_EQ(updates[1].style_id, "work_formal");
  EXPECT_TRUE(capture.contains(
      log::Level::warn,
      "⚠️ Failed to persist final text to history for session " + kSession + ": disk full"));
  // The history fills the empty list once, without blanks or the text being polished; the
  // second request also sees the first output.
  EXPECT_EQ(history_reads, 1);
  ASSERT_EQ(context_turns.size(), 2u);
  EXPECT_EQ(context_turns[0], (std::vector<std::string>{"the newest", "an older one"}));
  // The first output is added at the end and the entry at the front falls out: "the newest", "an
  // older one" becomes "an older one", "Did the build pass?".
  EXPECT_EQ(context_turns[1], (std::vector<std::string>{"an older one", "Did the build pass?"}));
  // Each of the two polishing requests read its provider's configuration once.
  const auto records = capture.records();
  EXPECT_EQ(std::ranges::count_if(records,
                                  [](const log::Record& record) {
                                    return record.message.find("loading provider config") !=
                                           std::string::npos;
                                  }),
            2);
}

// A dictation whose polish request failed goes out as transcribed, and its record names no
// style: neither the one resolved for the polish nor one matched to the window.
TEST_F(PipelineDesktop, AnUnpolishedDictationsRecordNamesNoStyle) {
  polishing_settings(false);
  std::mutex mutex;
  std::vector<HistoryFinalText> updates;
  state.hooks.persist_history_final_text = [&](const HistoryFinalText& update) -> Result<bool> {
    std::lock_guard lock(mutex);
    updates.push_back(update);
    return true;
  };
  // This style's id differs from the one the history match returns, and either of them in the
  // record would be an error.
  state.hooks.resolve_style = [](const std::optional<core::StyleMode>&,
                                 const FrontWindowRead&) -> std::optional<ResultStyle> {
    ResultStyle style;
    style.id = "other_formal";
    style.name = "Formal";
    style.scene_type = "other";
    return style;
  };
  state.hooks.history_style_match = [](const FrontWindowRead&) {
    return std::optional<std::string>("work_formal");
  };
  chat_failure = "AI polishing request failed: 500 Internal Server Error";
  GtkTextTarget target;
  ASSERT_TRUE(focus(target, "view", "text"));
  run([&] {
    dictate("the build passed");
    // Waits for any text at all; value_or covers a read that yields no value.
    EXPECT_TRUE(eventually([&] { return !target.text("view").value_or("").empty(); }, 10s, 20ms));
  });
  // Shows that polishing was tried and failed, and was not simply skipped.
  EXPECT_FALSE(chat_requests.empty());
  // The record learns what went out once the text is out.
  EXPECT_TRUE(eventually(
      [&] {
        // The lock lasts for one poll only, so the hook can get in between two looks.
        std::lock_guard lock(mutex);
        return !updates.empty();
      },
      10s, 20ms));
  std::lock_guard lock(mutex);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_FALSE(updates[0].ai_stage);
  EXPECT_FALSE(updates[0].rejected_polished_text);
  EXPECT_EQ(updates[0].style_id, std::nullopt);
}

TEST_F(PipelineDesktop, OutputIntoAPasswordFieldIsHeldBackAsThePendingOutput) {
  polishing_settings(false);
  GtkTextTarget target;
  ASSERT_TRUE(focus(target, "password", "password text"));
  run([&] {
    dictate("my secret words");
    // Held-back text never reaches the field, so the wait is on the pending output instead.
    EXPECT_TRUE(eventually([&] { return output::has_pending_output(); }, 10s, 20ms));
    const auto pending = output::read_pending_output();
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->text, "my secret words");
    EXPECT_EQ(pending->reason, output::FocusBlockReason::SecureInput);
    // The secret field stays empty, not even partly filled.
    EXPECT_EQ(target.text("password"), "");
  });
}

TEST_F(PipelineDesktop, OurOwnActiveWindowGivesTheFocusBackToTheApplicationBelowIt) {
  GtkTextTarget target;
  ASSERT_TRUE(focus(target, "view", "text"));
  // Created by the test itself, so the window belongs to this process and counts as our own.
  GtkWidget* own = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(own), "Murmurpad settings");
  gtk_widget_show_all(own);
  gtk_window_present(GTK_WINDOW(own));
  // Gives no value both when no active window has a known owner and when the owner's process id is
  // unknown, so neither case equals a real id.
  auto active_pid = [] {
    auto owner = platform::desktop::active_window_owner();
    return owner ? owner->pid : std::nullopt;
  };
  run([&] {
    ASSERT_TRUE(eventually([&] { return active_pid() == getpid(); }, 10s, 20ms));
    {
      // With CI set to "0" the call declines although our window is in front. The block ends the
      // override before the next call, which must succeed.
      murmurpad::testing::ScopedEnv ci("CI", "0");
      EXPECT_FALSE(restore_focus_to_previous_app());
    }
    EXPECT_TRUE(restore_focus_to_previous_app());
    EXPECT_TRUE(eventually([&] { return active_pid() == target.pid(); }, 10s, 20ms));
    // Not ours any more: nothing to give back.
    EXPECT_FALSE(restore_focus_to_previous_app());

    // A dictation while our window is in front still lands in the target.
    murmurpad::runtime::run_on_main([own] { gtk_window_present(GTK_WINDOW(own)); });
    ASSERT_TRUE(eventually([&] { return active_pid() == getpid(); }, 10s, 20ms));
    dictate("back where it belongs");
    EXPECT_TRUE(
        eventually([&] { return target.text("view") == "back where it belongs"; }, 10s, 20ms))
        << *target.text("view");
  });
  gtk_widget_destroy(own);
}

// Takes no parameters, so the coroutine holds no reference to the arguments of the hook that
// returns it.
asio::awaitable<Result<>> stats_timed_out() {
  co_return fail(std::string("Stats lock timeout in update_stats_internal"));
}

TEST_F(PipelineDesktop, TheStatisticsCountTheOutputBeforeItIsReportedComplete) {
  polishing_settings(false);
  std::mutex mutex;
  // What the hook was given, and how many completions had been reported at that moment.
  struct Counted {
    std::string text;
    float seconds;
    std::optional<std::string> language;
    std::size_t completions_then;
  };
  std::vector<Counted> counted;
  // Not a coroutine itself: it records at once and hands back one that answers the failure.
  state.hooks.update_stats = [&](std::string text, float seconds,
                                 std::optional<std::string> language) {
    std::lock_guard lock(mutex);
    counted.push_back({text, seconds, language, events.named("transcription_complete").size()});
    return stats_timed_out();
  };
  GtkTextTarget target;
  ASSERT_TRUE(focus(target, "view", "text"));
  log::ScopedCapture capture;
  run([&] {
    // Sent by hand because dictate() sets neither the duration nor a blank language.
    run_io(register_session_output_order(kSession, state));
    TranscriptionResultMessage message;
    message.text = "  counted words ";
    message.meta.language = " ";
    message.meta.duration_ms = 2500;
    message.meta.session_id = kSession;
    ASSERT_TRUE(state.result_sender.send(std::move(message)));
    // The event still comes although the statistics hook fails, so that failure does not stop the
    // delivery.
    ASSERT_TRUE(events.wait_for("transcription_complete", 10s));
  });
  std::lock_guard lock(mutex);
  ASSERT_EQ(counted.size(), 1u);
  // The count works on cleaned values: the text is trimmed, 2500 ms becomes 2.5 s, and a blank
  // language becomes none. The seconds can be compared exactly because 2.5 has an exact float
  // form.
  EXPECT_EQ(counted[0].text, "counted words");
  EXPECT_EQ(counted[0].seconds, 2.5F);
  EXPECT_EQ(counted[0].language, std::nullopt);
  // Zero means that the hook ran before the completion was reported.
  EXPECT_EQ(counted[0].completions_then, 0u);
  EXPECT_TRUE(capture.contains(
      log::Level::warn,
      "⚠️ Failed to update user stats: Stats lock timeout in update_stats_internal"));
}

}  // namespace
}  // namespace murmurpad::pipeline
