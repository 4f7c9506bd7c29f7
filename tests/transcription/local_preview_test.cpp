// The local preview's end-of-session evaluation over real setting files, and the placeholder
// runtime, with which no preview ever runs.
#include "transcription/local_preview.hpp"

#include <gtest/gtest.h>

#include "core/boolean_settings.hpp"
#include "core/config_dir.hpp"
#include "core/provider_manager.hpp"
#include "sessions/session_pool.hpp"
#include "sessions/session_services.hpp"
#include "support/eventually.hpp"
#include "transcription/local_model_warmup.hpp"
#include "transcription_fixture.hpp"

namespace murmurpad::transcription {
namespace {

using namespace std::chrono_literals;
using testing::session;
using testing::TranscriptionTest;

// Runs the local preview against a scripted speech runtime and against the placeholder one, and
// watches it from outside through front-end events, log lines and setting files in the test's
// home. The first test goes the whole way: the pool records audio, the transcription system starts
// a preview, the runtime answers and the text arrives as an event. Previews work in the
// background, so their effects are awaited rather than read at once. The evaluation tests skip the
// audio and feed finished session figures straight to evaluate_preview_session, where the order of
// the sessions decides the outcome.
class LocalPreviewTest : public TranscriptionTest {
 protected:
  // Its absence means that no choice has been stored yet. Tests therefore check whether it exists,
  // not only what it says.
  std::filesystem::path setting_file() const { return home.data_dir() / "local_preview.txt"; }
};

// A runtime that knows one model, keeps whole buffers unsegmented and hears one sentence.
class ScriptedRuntime final : public LocalModelRuntime {
 public:
  // Counts each question, so that a test can prove that a refused start never got as far as the
  // runtime.
  bool supports_model(std::string_view model_id) const override {
    ++support_checks;
    return model_id == "whisper-small";
  }
  Result<> chunk_recording(std::span<const float>) override { return {}; }
  Result<PreviewSegmentation> segment(std::span<const float>) override {
    return PreviewSegmentation{};
  }
  // The answer has a blank at both ends on purpose: the event is expected to carry "hello world",
  // which shows that the text is trimmed on the way.
  boost::asio::awaitable<Result<std::string>> transcribe(std::vector<float> samples,
                                                         std::string language,
                                                         std::string prompt) override {
    // The coroutine never suspends while it holds this lock, so the lock is released on the thread
    // that took it. A co_await added below would break that.
    std::lock_guard lock(mutex);
    // The sample count comes first, which lets a test recognise a full second at 16 kHz by the
    // prefix "16000 ".
    requests.push_back(std::to_string(samples.size()) + " " + language + " " + prompt);
    co_return std::string(" hello world ");
  }
  // Returns a copy made under the lock, because the preview may add requests while the test looks
  // at them.
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    return requests;
  }

  // Mutable because supports_model is const, and atomic because the preview may ask from another
  // thread than the one that reads the count.
  mutable std::atomic<int> support_checks{0};
  std::mutex mutex;
  std::vector<std::string> requests;
};

// The recording start's preview, through the transcription system as the sessions reach it:
// it shows the growing text of the session's audio in the bubble until the preview is stopped.
TEST_F(LocalPreviewTest, ARecordingWithTheLocalProviderShowsItsTextWhileItRuns) {
  auto scripted = std::make_shared<ScriptedRuntime>();
  // The runtime, the provider and the model file have to be in place before the preview starts, as
  // the start depends on them.
  install_local_model_runtime(scripted);
  ASSERT_TRUE(core::global_provider_manager()->set_current_provider("local"));
  murmurpad::testing::write_file(home.data_dir() / "local_model.txt", "whisper-small\n");
  murmurpad::testing::write_file(home.data_dir() / "vocabulary.txt", "Kubernetes");
  sessions::SessionPool& pool = sessions::global_session_pool();
  Result<core::SessionId> id = pool.start_recording("test");
  ASSERT_TRUE(id) << id.error();
  // 48000 samples at 48 kHz are one second, which becomes 16000 samples at 16 kHz.
  const std::vector<float> second(48000, 0.1f);
  pool.push_session_audio(second, 48000);
  const auto& transcription = sessions::recording_environment()->transcription;

  ASSERT_TRUE(transcription->start_local_preview(*id));
  ASSERT_TRUE(murmurpad::testing::eventually(
      [&] { return !testing::front_end_events().named("transcription-update").empty(); }));
  const auto update = testing::front_end_events().named("transcription-update").at(0).payload;
  EXPECT_EQ(update["text"], "hello world");
  EXPECT_EQ(update["is_final"], false);
  EXPECT_EQ(update["session_id"], *id);
  // The whole second reaches the runtime at 16 kHz, with the vocabulary as its prompt.
  ASSERT_TRUE(murmurpad::testing::eventually([&] {
    // Looks at the latest request, since an earlier one need not hold the whole second yet.
    const std::vector<std::string> seen = scripted->seen();
    return !seen.empty() && seen.back().starts_with("16000 ");
  }));
  EXPECT_NE(scripted->seen().back().find("Kubernetes"), std::string::npos);

  // Another session's stop leaves it running; its own ends it.
  EXPECT_TRUE(transcription->stop_local_preview(session(99)));
  // The stop for session 99 reports success as well, so only the missing log line shows that this
  // preview was left alone.
  EXPECT_FALSE(logged("[LOCAL PREVIEW] stop requested (session " + *id + ")"));
  EXPECT_TRUE(transcription->stop_local_preview(*id));
  EXPECT_TRUE(murmurpad::testing::eventually(
      [&] { return logged("[LOCAL PREVIEW] stop requested (session " + *id + ")"); }));
  // Cancelled, the recording is not transcribed.
  ASSERT_TRUE(pool.cancel_recording());

  // A stored "off", or another provider, starts nothing and asks the runtime nothing.
  const int checks = scripted->support_checks.load();
  // The provider is still "local" here, so the stored "false" is the only thing that can hold this
  // start back.
  murmurpad::testing::write_file(setting_file(), "false");
  EXPECT_TRUE(transcription->start_local_preview(session(2)));
  ASSERT_TRUE(core::global_provider_manager()->set_current_provider("groq"));
  // With the setting back to "true", the provider alone must now prevent the start.
  murmurpad::testing::write_file(setting_file(), "true");
  EXPECT_TRUE(transcription->start_local_preview(session(3)));
  EXPECT_EQ(scripted->support_checks.load(), checks);
}

TEST_F(LocalPreviewTest, TheFifthSlowSessionSwitchesThePreviewOff) {
  // Three time-outs in four count as slow; the steady entry below, with two in four, does not. The
  // last number is the duration in seconds, as the log line expected further down shows.
  const PreviewHistoryEntry slow{4, 3, 8.0f};
  const PreviewHistoryEntry steady{4, 2, 8.0f};
  evaluate_preview_session(session(1), slow);
  evaluate_preview_session(session(2), steady);
  evaluate_preview_session(session(3), slow);
  evaluate_preview_session(session(4), slow);
  // Three slow sessions out of four change nothing yet. The fifth session makes it four slow out
  // of five, and only then is "false" written.
  EXPECT_FALSE(std::filesystem::exists(setting_file()));
  evaluate_preview_session(session(5), slow);
  EXPECT_EQ(murmurpad::testing::read_file(setting_file()), "false");
  const auto changed = testing::front_end_events().named("setting-changed");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].payload,
            nlohmann::ordered_json::parse(R"({"setting":"localpreview","value":false})"));
  EXPECT_TRUE(logged("[LOCAL PREVIEW] Auto-disabled after slow sessions (session " + session(5) +
                     ", duration 8.0s, timeouts 3/4)"));

  // Once a value is stored, it is the user's: nothing switches it again.
  evaluate_preview_session(session(6), slow);
  EXPECT_EQ(testing::front_end_events().named("setting-changed").size(), 1u);
}

TEST_F(LocalPreviewTest, TwoSteadySessionsOfFiveKeepThePreview) {
  const PreviewHistoryEntry slow{4, 3, 8.0f};
  const PreviewHistoryEntry steady{4, 1, 8.0f};
  // Three steady sessions and then two slow ones make five, enough to be judged but with too few
  // slow ones to store anything.
  for (int i = 0; i < 3; ++i) evaluate_preview_session(session(i), steady);
  evaluate_preview_session(session(3), slow);
  evaluate_preview_session(session(4), slow);
  EXPECT_FALSE(std::filesystem::exists(setting_file()));
}

TEST_F(LocalPreviewTest, ThePlaceholderRuntimeRunsNoPreviewAndWarmsNothing) {
  // No runtime is installed in this test. The start still reports success, and the unsupported
  // model shows up only in the log.
  ASSERT_TRUE(
      start_local_preview(session(7), PreviewInputs{"local", "sensevoice-small", "", "", ""}));
  ASSERT_TRUE(murmurpad::testing::eventually([&] {
    return logged("[LOCAL PREVIEW] Unsupported local model 'sensevoice-small' for session " +
                  session(7));
  }));
  // Stopping a session that has no running preview is a success, not an error.
  EXPECT_TRUE(stop_local_preview(session(7)));
  EXPECT_TRUE(testing::front_end_events().named("transcription-update").empty());

  ASSERT_TRUE(core::global_provider_manager()->set_current_provider("local"));
  murmurpad::testing::write_file(home.data_dir() / "local_model.txt", "  whisper-small \n");
  EXPECT_EQ(current_local_model_id(), "whisper-small");
  // Warming up succeeds even though nothing can be warmed; the log line is the only trace.
  EXPECT_TRUE(run(warm_up_local_model()));
  EXPECT_TRUE(logged("No local manager registered for model 'whisper-small'"));
  ASSERT_TRUE(core::global_provider_manager()->set_current_provider("groq"));
  // The model file still names whisper-small, but with another provider selected there is no
  // current local model.
  EXPECT_EQ(current_local_model_id(), std::nullopt);
}

}  // namespace
}  // namespace murmurpad::transcription
