// The recording commands around a dictation: toggle and stop, the forced reset, a cancel whose
// output restore never returns, re-transcription, the last recording, the status answers and
// the diagnostics, with the real pool, AppState and capture flag and stand-in neighbours.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "audio/mute_guard_coordinator.hpp"
#include "audio/persistent_audio_manager.hpp"
#include "commands/command_bodies.hpp"
#include "core/provider_manager.hpp"
#include "log/log.hpp"
#include "os/app_identity.hpp"
#include "os/dirs.hpp"
#include "os/process.hpp"
#include "session_fixture.hpp"
#include "sessions/recording_commands.hpp"
#include "sessions/recording_marks.hpp"
#include "sessions/recording_queries.hpp"
#include "sessions/session_services.hpp"
#include "sessions/subscribers.hpp"
#include "support/http_stand_in.hpp"
#include "support/pulse_session.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::sessions {
namespace {

namespace fs = std::filesystem;
using testing::run;
using testing::SessionFixture;

struct ToolsTest : SessionFixture {
  murmurpad::testing::TempHome home;
  murmurpad::testing::TempDir dir;
  core::AppState state = core::create_app_state(nullptr);
  Env env = make_env(real_clock, state);
  log::ScopedCapture capture;

  // The capture flag belongs to a process-wide manager, not to the fixture. A test that leaves it
  // set, or stops early at a failed ASSERT, would otherwise make the next test look as if it were
  // recording.
  void TearDown() override { audio::persistent_audio_manager().recording.store(false); }

  std::string write(const std::string& name, std::string_view bytes) {
    const fs::path path = dir.path() / name;
    murmurpad::testing::write_file(path, bytes);
    return path.string();
  }
};

// A file that can't be read yields a marker instead of an exception, so a comparison fails with
// "<missing>" in its message.
std::string file_bytes(const std::string& path) {
  return murmurpad::testing::read_file(path).value_or("<missing>");
}

// --- toggle and stop -------------------------------------------------------------------------

TEST_F(ToolsTest, ToggleStopsWhenOnlyTheCaptureStreamRecordsEvenIfTheStopFails) {
  // Only the capture flag is raised here; this test puts no session in the pool and no id in the
  // state. The toggle has to choose stopping from the flag alone, and the failed stop shows up in
  // the log while the caller still gets a success answer.
  audio::persistent_audio_manager().recording.store(true);
  EXPECT_EQ(*run(toggle_recording(env, std::string("tray"))), "Recording stopped");
  EXPECT_TRUE(capture.contains(log::Level::error, "Failed to stop recording while toggling: "));
}

TEST_F(ToolsTest, StaleIdsAreRepairedAndTheNextToggleStarts) {
  // An id in the state with no session behind it in the pool counts as stale. The repair is
  // checked from both entrances: stop with the current session id, then toggle with the recording
  // session id. The toggle that repairs does not start a recording as well.
  set_current_session_id(state, "stale-session");
  EXPECT_EQ(*run(stop_recording_if_active(env)), "Stale recording state cleared");
  set_current_recording_session(state, "stale-session");
  EXPECT_EQ(*run(toggle_recording(env, std::string("tray"))), "Stale recording state cleared");
  EXPECT_FALSE(is_recording_in_app_state(state));
  EXPECT_FALSE(pool.has_recording_session());

  // The next toggle goes into the start: it is held at the output-order registration.
  pipeline->hold_order = true;
  // The start has to run as its own task because it will block at the gate; run() on this thread
  // would never get as far as the cancel that follows.
  runtime::JoinHandle<Result<std::string>> start =
      runtime::spawn(runtime::global().executor(), toggle_recording(env, std::string("tray")));
  // Waiting for the flag makes sure the start is already parked before the cancel, so the cancel
  // meets a half-started recording and not one that has yet to begin.
  ASSERT_TRUE(murmurpad::testing::eventually([&] { return pipeline->order_waiting.load(); }));
  EXPECT_TRUE(pool.has_recording_session());
  EXPECT_EQ(run(cancel_current_recording(env)), "Recording cancelled");
  // The held start still waits after the cancel. The gate must be opened before start.wait(), or
  // the join would hang. Only the task's completion is asserted, not the answer it gives.
  pipeline->order_gate.notify_one();
  ASSERT_TRUE(start.wait());
}

TEST_F(ToolsTest, AProcessingSessionWithIdsGoesToTheBodiesNotTheRepair) {
  (void)*pool.start_recording("test");
  (void)pool.stop_recording();
  // The pool session made above has been started and stopped, so it is past recording but still
  // there. An id in the state is therefore not stale, and stop answers with an abort instead of
  // the repair message.
  set_current_session_id(state, "held-session");
  EXPECT_EQ(*run(stop_recording_if_active(env)), "Pending recording aborted");

  set_current_session_id(state, "held-session");
  pipeline->hold_order = true;
  runtime::JoinHandle<Result<std::string>> start =
      runtime::spawn(runtime::global().executor(), toggle_recording(env, std::nullopt));
  EXPECT_TRUE(murmurpad::testing::eventually([&] { return pipeline->order_waiting.load(); }));
  // Clearing both ids while the start is parked imitates a cancel that ran in the meantime. Once
  // released, the start has to notice this and give up before it opens the audio stream.
  set_current_session_id(state, std::nullopt);
  set_current_recording_session(state, std::nullopt);
  pipeline->order_gate.notify_one();
  runtime::JoinResult<Result<std::string>> answer = start.wait();
  // There are two layers to check before reading the text: the join result of the task, then the
  // command's own Result. Giving up is a successful answer, not an error.
  ASSERT_TRUE(answer && *answer);
  EXPECT_EQ(**answer, "Recording cancelled before audio stream started");
}

TEST_F(ToolsTest, StopWithNothingRecordingAnswersIdleAndTouchesNothing) {
  EXPECT_EQ(*run(stop_recording_if_active(env)), "AppState idle");
  EXPECT_TRUE(events.named("recording-stopped").empty());
}

// --- forced reset ----------------------------------------------------------------------------

TEST_F(ToolsTest, ForcedResetClearsTheStateAndTheGuardsMuteButLeavesThePoolSession) {
  // The signs of a recording are set up together under one id: a pool session, the id in the
  // state, the capture flag and a mute held by the guard. The reset has to clear the last three
  // and leave the first.
  const core::SessionId id = *pool.start_recording("test");
  set_current_session_id(state, id);
  audio::persistent_audio_manager().recording.store(true);
  ASSERT_TRUE(run(guard.acquire(id)));
  ASSERT_TRUE(output->is_muted());

  EXPECT_EQ(run(force_reset_recording_state(env)), "Recording state has been reset");
  EXPECT_FALSE(is_recording_in_app_state(state));
  EXPECT_FALSE(capture_flag());
  EXPECT_FALSE(output->is_muted());
  EXPECT_EQ(guard.ref_count(), 0U);
  EXPECT_EQ(pool.find_session_by_id(id)->state(), SessionState::Recording);

  // The session still recording is found and stopped by the next toggle.
  EXPECT_EQ(*run(toggle_recording(env, std::string("tray"))), "Recording stopped");
  EXPECT_FALSE(pool.has_recording_session());
}

TEST_F(ToolsTest, ForcedResetKeepsAUsersOwnMute) {
  // The user's mute comes before the guard's acquire. That order is the point of the test: the
  // guard finds the output already muted, so letting go of its hold must not unmute it.
  output->set_muted_by_user(true);
  const core::SessionId id = *pool.start_recording("test");
  set_current_session_id(state, id);
  ASSERT_TRUE(run(guard.acquire(id)));
  EXPECT_EQ(run(force_reset_recording_state(env)), "Recording state has been reset");
  EXPECT_TRUE(output->is_muted());
}

// --- a restore that never returns ------------------------------------------------------------

// An output whose unmute blocks until the test lets it go.
struct StuckOutput {
  // Protects both flags below, which the test thread and the thread doing the unmute share.
  std::mutex mutex;
  std::condition_variable changed;
  bool muted = false;
  bool let_go = false;
};

// The mute state sits in the shared StuckOutput and not in this object, so each instance the
// guard's factory creates sees the same output, and the test can look at it and free it from
// outside.
class StuckAudio final : public platform::PlatformAudio {
 public:
  explicit StuckAudio(std::shared_ptr<StuckOutput> output) : output_(std::move(output)) {}
  Result<> play_cue_sound(platform::CueSound) override { return {}; }
  Result<> set_system_volume(float) override { return {}; }
  Result<float> get_system_volume() override { return 1.0F; }
  Result<bool> toggle_system_mute() override {
    std::unique_lock lock(output_->mutex);
    // Muting passes at once because muted is still false; only the way back waits. The wait gives
    // up the mutex while it sleeps, so is_system_muted and the test can still take it, and the
    // predicate lets an unmute straight through if let_go was set beforehand.
    if (output_->muted) output_->changed.wait(lock, [&] { return output_->let_go; });
    output_->muted = !output_->muted;
    return output_->muted;
  }
  Result<bool> is_system_muted() override {
    std::lock_guard lock(output_->mutex);
    return output_->muted;
  }

 private:
  std::shared_ptr<StuckOutput> output_;
};

TEST_F(ToolsTest, ACancelIsAnsweredInTimeWhenTheOutputNeverUnmutes) {
  auto stuck = std::make_shared<StuckOutput>();
  audio::MuteGuard stuck_guard([stuck] { return std::make_unique<StuckAudio>(stuck); });
  // The environment is shared as const, so the guard is exchanged in a copy. The copy takes its
  // other fields from the fixture's environment, which keeps the cancel working on the same
  // session as the test.
  RecordingEnvironment copy = *env;
  copy.mute_guard = &stuck_guard;
  const Env stuck_env = std::make_shared<const RecordingEnvironment>(std::move(copy));
  const core::SessionId id = *pool.start_recording("test");
  set_current_session_id(state, id);
  // This first toggle goes from unmuted to muted and does not block. It leaves the output in the
  // state where the cancel's release will get stuck.
  ASSERT_TRUE(run(stuck_guard.acquire(id)));

  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(run(cancel_current_recording(stuck_env)), "Recording cancelled");
  // The release waits 1 s for the output; the rest is room for a loaded machine. Without the
  // limit the answer would wait for the output, which never answers here.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3));
  EXPECT_FALSE(is_recording_in_app_state(state));

  // The release finishes in the background once the output answers.
  {
    // let_go changes under the mutex so that a waiter between testing its predicate and going to
    // sleep cannot miss the notification. The inner scope drops the lock before the waiter is
    // woken.
    std::lock_guard lock(stuck->mutex);
    stuck->let_go = true;
  }
  stuck->changed.notify_all();
  // The count, the output and the event are awaited one by one, since the release runs on another
  // thread and a count of zero does not yet prove that the unmute has happened.
  EXPECT_TRUE(murmurpad::testing::eventually([&] { return stuck_guard.ref_count() == 0; }));
  EXPECT_TRUE(murmurpad::testing::eventually([&] {
    std::lock_guard lock(stuck->mutex);
    return !stuck->muted;
  }));
  // The background release is done with the guard once it has announced the unmute: only then
  // may the guard and the test's log capture go.
  EXPECT_TRUE(murmurpad::testing::eventually(
      [&] { return !events.named(std::string(audio::kAudioUnmutedEvent)).empty(); }));
}

// --- re-transcription ------------------------------------------------------------------------

TEST_F(ToolsTest, RetranscriptionNeedsAnExistingLastRecording) {
  EXPECT_EQ(run(retranscribe_last_audio(env)).error(),
            "No audio file available for re-transcription");
  // A path that was recorded but whose file is gone gives a different error from having no path.
  // Both cases must end before a request is sent and leave the tray ready.
  state.last_audio_path->set((dir.path() / "gone.wav").string());
  EXPECT_EQ(run(retranscribe_last_audio(env)).error(), "Audio file does not exist");
  EXPECT_TRUE(transcription->file_requests().empty());
  EXPECT_EQ(env->tray->tray_state(), TrayState::Ready);
}

TEST_F(ToolsTest, RepeatedRetranscriptionsRiseInTemperatureAndDeliverTheEditedText) {
  ASSERT_TRUE(core::global_provider_manager()->set_current_provider("groq"));
  state.last_audio_path->set(write("last.wav", "RIFF"));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(*run(retranscribe_last_audio(env)), "edited: hello again");
  std::vector<float> temperatures;
  for (const auto& request : transcription->file_requests()) {
    // A request without a temperature is entered as -1, so it shows up as a mismatch in the list
    // below instead of throwing here.
    temperatures.push_back(request.temperature.value_or(-1.0F));
    EXPECT_EQ(request.provider, std::nullopt);
  }
  // The first repeat uses 0.2 and each further one adds 0.1 up to a ceiling of 0.5, so the fourth
  // and fifth calls are equal.
  EXPECT_EQ(temperatures, (std::vector<float>{0.2F, 0.3F, 0.4F, 0.5F, 0.5F}));
  EXPECT_EQ(text_output->typed_texts().size(), 5U);
  EXPECT_EQ(state.last_result_text->get(), "edited: hello again");
  // Each run marks a manual transcription on the tray; zero after five runs shows that the marks
  // were given back.
  EXPECT_EQ(env->tray->manual_transcriptions(), 0U);
  EXPECT_TRUE(capture.contains(log::Level::info,
                               "🔄 Re-transcribing audio with temperature 0.3 for variation..."));
  // The dictated text itself stays out of the log.
  for (const log::Record& record : capture.records()) {
    // The edited text ends in the same words, so this one search catches both the raw and the
    // edited form.
    EXPECT_EQ(record.message.find("hello again"), std::string::npos) << record.message;
  }
}

TEST_F(ToolsTest, AProviderWithoutTemperatureGetsNone) {
  ASSERT_TRUE(core::global_provider_manager()->set_current_provider("soniox"));
  state.last_audio_path->set(write("last.wav", "RIFF"));
  EXPECT_TRUE(run(retranscribe_last_audio(env)));
  ASSERT_EQ(transcription->file_requests().size(), 1U);
  // The unsupported setting is dropped with a log line and the request still goes out; it does not
  // make the command fail.
  EXPECT_EQ(transcription->file_requests()[0].temperature, std::nullopt);
  EXPECT_TRUE(capture.contains(
      log::Level::info,
      "⚠️ Provider Soniox doesn't support temperature, ignoring temperature parameter"));
}

TEST_F(ToolsTest, ANamedProviderIsParsedInAnyCaseAndAnUnknownOneFailsFirst) {
  state.last_audio_path->set(write("last.wav", "RIFF"));
  // The name is resolved before anything else is touched, so a wrong one costs no request and
  // leaves the tray as it was. The error repeats the name as the caller gave it.
  EXPECT_EQ(run(retranscribe_last_audio_unified(env, std::string("foo"), 0.3F)).error(),
            "Unknown provider: foo");
  EXPECT_TRUE(transcription->file_requests().empty());
  EXPECT_EQ(env->tray->tray_state(), TrayState::Ready);

  EXPECT_TRUE(run(retranscribe_last_audio_unified(env, std::string("GROQ"), 0.3F)));
  ASSERT_EQ(transcription->file_requests().size(), 1U);
  EXPECT_EQ(transcription->file_requests()[0].provider, core::ApiProvider::Groq);
  // The log line carries "GROQ" and not the display name "Groq", although the request itself holds
  // the parsed provider.
  EXPECT_TRUE(capture.contains(
      log::Level::info, "🔄 Re-transcribing audio with GROQ provider and temperature 0.3..."));
}

TEST_F(ToolsTest, AFailedRetranscriptionGoesThroughTheErrorHandlerAndReleasesTheTray) {
  state.last_audio_path->set(write("last.wav", "RIFF"));
  transcription->file_answer = fail(std::string("Invalid API key"));
  Result<std::string> answer =
      run(retranscribe_last_audio_unified(env, std::string("volcanoengine"), std::nullopt));
  // The caller's error is wrapped with the provider's display name, so "volcanoengine" appears as
  // 豆包, while the error handler receives the bare text from the service.
  EXPECT_EQ(answer.error(), "Re-transcription with 豆包 failed: Invalid API key");
  EXPECT_EQ(transcription->error_texts(), std::vector<std::string>{"Invalid API key"});
  EXPECT_EQ(env->tray->manual_transcriptions(), 0U);
  EXPECT_TRUE(text_output->typed_texts().empty());
}

TEST_F(ToolsTest, FailedTypingStillAnswersTheText) {
  state.last_audio_path->set(write("last.wav", "RIFF"));
  // The transcription has succeeded by the time typing fails, so the text is still returned and
  // the failure is only logged. No cue sound is played either.
  text_output->failure = "no focused window";
  EXPECT_EQ(*run(retranscribe_last_audio_unified(env, std::nullopt, std::nullopt)),
            "edited: hello again");
  EXPECT_TRUE(capture.contains(log::Level::error,
                               "❌ Failed to type retranscribed text: no focused window"));
  EXPECT_TRUE(output->played().empty());
}

TEST(RetranscriptionNames, EveryProviderHasItsMessageName) {
  // These names go into user-facing messages and differ in places from the enum names, as with
  // Qwen ASR. A new provider needs its own row, since the loop visits only what is listed.
  const std::pair<core::ApiProvider, std::string_view> names[] = {
      {core::ApiProvider::Groq, "Groq"},          {core::ApiProvider::Qwen, "Qwen ASR"},
      {core::ApiProvider::Mistral, "Mistral"},    {core::ApiProvider::AssemblyAI, "AssemblyAI"},
      {core::ApiProvider::VolcanoEngine, "豆包"}, {core::ApiProvider::ElevenLabs, "ElevenLabs"},
      {core::ApiProvider::Soniox, "Soniox"},      {core::ApiProvider::Local, "Local Models"}};
  for (const auto& [provider, name] : names) {
    EXPECT_EQ(retranscription_display_name(provider), name);
  }
}

// --- last recording --------------------------------------------------------------------------

TEST_F(ToolsTest, WithoutALastRecordingNeitherCommandHasAFile) {
  EXPECT_EQ(run(save_last_audio_to_path(env, (dir.path() / "out.wav").string())).error(),
            "没有录音文件可以保存");
  EXPECT_EQ(run(get_last_audio_data(env)).error(), "没有录音文件可以播放");
}

TEST_F(ToolsTest, TheDataUrlCarriesTheFilesBytes) {
  state.last_audio_path->set(write("one.wav", "R"));
  // One byte exercises the longest padding: 'R' is 0x52, whose eight bits fill "U" and part of
  // "g", followed by two '=' signs.
  EXPECT_EQ(*run(get_last_audio_data(env)), "data:audio/wav;base64,Ug==");
  EXPECT_TRUE(capture.contains(log::Level::info, "base64 data URL (1 bytes)"));
  // The explicit length of 11 keeps the zero byte and what follows it; without it the string would
  // end after "RIFF". The bytes 46 00 FF encode to "RgD/", which also pins the standard base64
  // alphabet, and 11 bytes leave a single '='.
  const std::string bytes("RIFF\0\xff\x10WAVE", 11);
  state.last_audio_path->set(write("longer.wav", bytes));
  EXPECT_EQ(*run(get_last_audio_data(env)), "data:audio/wav;base64,UklGRgD/EFdBVkU=");
}

TEST_F(ToolsTest, SavingReplacesTheDestinationAndKeepsTheSource) {
  const std::string source = write("last.wav", "RIFF-recording");
  state.last_audio_path->set(source);
  // The old content is 21 characters and the recording 14, so a save that only wrote over the
  // beginning would leave a visible tail.
  const std::string destination = write("chosen.wav", "an older, longer file");
  EXPECT_EQ(*run(save_last_audio_to_path(env, destination)), "录音文件已保存到: " + destination);
  EXPECT_EQ(file_bytes(destination), "RIFF-recording");

  // The recording itself, by its own path or by another name of the same file.
  EXPECT_EQ(*run(save_last_audio_to_path(env, source)), "录音文件已保存到: " + source);
  // Saving onto the source must not empty it first, since it is also what is being read.
  EXPECT_EQ(file_bytes(source), "RIFF-recording");
  const std::string linked = (dir.path() / "linked.wav").string();
  // A hard link gives the same file a second, different path, so comparing path strings would not
  // reveal that source and destination are one.
  fs::create_hard_link(source, linked);
  EXPECT_TRUE(run(save_last_audio_to_path(env, linked)));
  EXPECT_EQ(file_bytes(source), "RIFF-recording");
  // Nothing but the chosen files is left beside them.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
  // The three are last.wav, chosen.wav and linked.wav; a leftover temporary file would make a
  // fourth.
  EXPECT_EQ(entries, 3U);
}

TEST_F(ToolsTest, ABadDestinationFailsAndChangesNothing) {
  state.last_audio_path->set(write("last.wav", "RIFF-recording"));
  const fs::path folder = dir.path() / "folder";
  fs::create_directory(folder);
  // The destinations are an existing folder, a path that is not absolute, and a file whose parent
  // folder does not exist. Each has to fail with the same message prefix.
  for (const std::string& destination :
       std::vector<std::string>{folder.string(), std::string("relative.wav"),
                                (dir.path() / "missing" / "x.wav").string()}) {
    Result<std::string> saved = run(save_last_audio_to_path(env, destination));
    ASSERT_FALSE(saved) << destination;
    EXPECT_TRUE(saved.error().starts_with("保存录音文件失败: ")) << saved.error();
  }
  EXPECT_TRUE(fs::is_directory(folder));
  // A relative name would land in the working directory of the test process, so that is where the
  // check looks.
  EXPECT_FALSE(fs::exists("relative.wav"));
}

TEST_F(ToolsTest, ADeletedRecordingIsReportedByBoth) {
  const std::string source = write("last.wav", "RIFF");
  state.last_audio_path->set(source);
  // The path stays set after the file is removed, which gives messages different from the ones for
  // never having recorded.
  fs::remove(source);
  EXPECT_EQ(run(save_last_audio_to_path(env, (dir.path() / "out.wav").string())).error(),
            "源录音文件不存在");
  EXPECT_EQ(run(get_last_audio_data(env)).error(), "录音文件不存在");
}

// --- status ----------------------------------------------------------------------------------

std::string sync_answer(std::string_view name) {
  const commands::NamedBody* body = commands::find_body(name);
  EXPECT_NE(body, nullptr);
  const commands::CommandArgs args;
  const commands::CommandAnswer answer =
      body->body(commands::CommandCall{.name = name, .window = "main", .args = args});
  EXPECT_TRUE(answer.ok);
  return answer.json;
}

TEST_F(ToolsTest, TheStatusAnswersCombineEverySignOfARecording) {
  register_recording_commands();
  // The commands are registered but no environment is installed yet, so they answer with idle
  // values instead of failing.
  EXPECT_EQ(sync_answer("get_recording_status"), "false");
  EXPECT_EQ(sync_answer("get_session_counts"), R"({"recording_count":0,"processing_count":0})");
  ASSERT_TRUE(install_recording_environment(*env));
  std::vector<std::string> lines;
  for (const log::Record& record : capture.records()) {
    // Only the tagged lines are kept, so other log output does not matter, while the order of
    // these lines is still checked.
    if (record.message.find("[MVP]") != std::string::npos) lines.push_back(record.message);
  }
  EXPECT_EQ(lines,
            (std::vector<std::string>{"🎤 [MVP] Initializing SessionPool and subscribers...",
                                      "✅ [MVP] SessionPool initialized with 10 sessions",
                                      "✅ [MVP] MuteReferenceCounter subscribed to SessionPool",
                                      "✅ [MVP] UISubscriber subscribed to SessionPool",
                                      "✅ [MVP] TranscriberSubscriber subscribed to SessionPool"}));

  EXPECT_EQ(sync_answer("get_recording_status"), "false");
  // The pool is empty and the state has no id, so the flag alone turns the answer to true.
  audio::persistent_audio_manager().recording.store(true);
  EXPECT_EQ(sync_answer("get_recording_status"), "true");
  audio::persistent_audio_manager().recording.store(false);

  bubble->set_active_bubble_session("bubble-session");
  (void)bubble->emit_bubble_phase(BubblePhase::Transcribing, std::string("bubble-session"));
  // With nothing in the pool, a bubble that is transcribing counts as one session in processing.
  // Once it only holds pending output it no longer counts.
  EXPECT_EQ(sync_answer("get_session_counts"), R"({"recording_count":0,"processing_count":1})");
  (void)bubble->emit_bubble_phase(BubblePhase::PendingOutput, std::string("bubble-session"));
  EXPECT_EQ(sync_answer("get_session_counts"), R"({"recording_count":0,"processing_count":0})");
}

TEST_F(ToolsTest, TheCountsFollowThePoolAboveTheBubble) {
  register_recording_commands();
  // Made before the subscribers join, so no subscriber task outlives the test's pool.
  for (int i = 0; i < 2; ++i) {
    (void)*pool.start_recording("test");
    (void)pool.stop_recording();
  }
  (void)*pool.start_recording("test");
  ASSERT_TRUE(install_recording_environment(*env));
  bubble->set_active_bubble_session("bubble-session");
  (void)bubble->emit_bubble_phase(BubblePhase::Typing, std::string("bubble-session"));
  // The pool holds two stopped sessions and one recording. The bubble's Typing phase is not added
  // on top, or processing would read 3.
  EXPECT_EQ(sync_answer("get_session_counts"), R"({"recording_count":1,"processing_count":2})");
  EXPECT_EQ(sync_answer("get_recording_status"), "true");
}

TEST_F(ToolsTest, TheSubscribersHaveTheirNamesAndDistinctVersionFourIds) {
  const std::shared_ptr<SessionSubscriber> subscribers[] = {
      std::make_shared<MuteSubscriber>(env), std::make_shared<UISubscriber>(env),
      std::make_shared<TranscriberSubscriber>(env)};
  const std::string_view names[] = {"MuteReferenceCounter", "UISubscriber",
                                    "TranscriberSubscriber"};
  std::set<core::SessionId> ids;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(subscribers[i]->subscriber_name(), names[i]);
    const core::SessionId& id = subscribers[i]->subscriber_id();
    // In the 36-character UUID form, index 14 is the version digit and index 19 the variant, which
    // is 8, 9, a or b. The length is asserted first so that both indexes exist.
    ASSERT_EQ(id.size(), 36U);
    EXPECT_EQ(id[14], '4') << id;
    EXPECT_NE(std::string_view("89ab").find(id[19]), std::string_view::npos) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 3U);
}

// --- diagnostics -----------------------------------------------------------------------------

TEST(PunctuationNormalization, OnlyTheEndIsTrimmed) {
  // Trailing blanks and plus signs are removed from the end until another character is met: "a + b
  // c+ \t" loses the tab, the space and the plus and stops at c, keeping its inner plus and double
  // space. The original is quoted unchanged.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"abc  \n", "原文: 'abc  \n'\n处理后: 'abc'"},
      {"a+b++", "原文: 'a+b++'\n处理后: 'a+b'"},
      {"+ + ", "原文: '+ + '\n处理后: ''"},
      {"a + b  c+ \t", "原文: 'a + b  c+ \t'\n处理后: 'a + b  c'"}};
  for (const auto& [text, answer] : cases) EXPECT_EQ(test_punctuation_normalization(text), answer);
}

// Counts extracted audio still lying in the application's private temporary folder, by name prefix
// or by extension. A file matching both is counted once.
std::size_t extracted_files_left() {
  std::size_t count = 0;
  const fs::path dir = *os::private_temp_dir(os::kAppIdentifier);
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().starts_with("extracted_") ||
        entry.path().extension() == ".wav") {
      ++count;
    }
  }
  return count;
}

TEST_F(ToolsTest, AMediaFilesSpeechReachesTheProviderAsSixteenKilohertzMono) {
  const fs::path media = murmurpad::testing::make_speech_video(dir.path(), "hello world");
  SF_INFO seen{};
  // The extracted audio is examined during the provider's call because it is deleted by the time
  // the command returns. If it can't be opened, seen stays zeroed and the checks below fail.
  transcription->on_file = [&](const std::string& path) {
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &seen);
    if (file != nullptr) sf_close(file);
  };
  // The text comes back without the "edited: " prefix, so this diagnostic returns the raw
  // transcription.
  EXPECT_EQ(*run(test_mp4_audio(env, media.string())),
            "从MP4文件 '" + media.string() + "' 转录结果: hello again");
  EXPECT_EQ(seen.samplerate, 16000);
  EXPECT_EQ(seen.channels, 1);
  // At 16000 frames a second, 8000 frames is half a second, enough to show that the speech was
  // extracted and not just an empty file with the right header.
  EXPECT_GT(seen.frames, 8000);
  ASSERT_EQ(transcription->file_requests().size(), 1U);
  EXPECT_EQ(extracted_files_left(), 0U);
}

TEST_F(ToolsTest, OnlyALocalFileReachesFfmpeg) {
  // An ordinary path to a file that isn't there gets as far as ffmpeg, whose own message, naming
  // the file, is passed on.
  Result<std::string> missing = run(test_mp4_audio(env, (dir.path() / "none.mp4").string()));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("ffmpeg failed: ")) << missing.error();
  EXPECT_NE(missing.error().find("none.mp4"), std::string::npos) << missing.error();

  // A real listening server makes the check meaningful: had ffmpeg followed the URL, a request
  // would be on record. The concat: form is tried too, because ffmpeg takes it as a protocol and
  // not as a file name.
  murmurpad::testing::HttpStandIn server;
  for (const std::string& path : std::vector<std::string>{
           server.base_url() + "/clip.mp4", "concat:" + (dir.path() / "a.mp4").string()}) {
    Result<std::string> refused = run(test_mp4_audio(env, path));
    ASSERT_FALSE(refused) << path;
    EXPECT_TRUE(refused.error().starts_with("ffmpeg failed: ")) << refused.error();
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(transcription->file_requests().empty());
  EXPECT_EQ(extracted_files_left(), 0U);
}

TEST_F(ToolsTest, WithoutFfmpegTheCommandSaysSo) {
  // The search path is cut down to an empty folder, so ffmpeg can't be found. The input need not
  // exist, since the launch fails first, and the message differs from the "ffmpeg failed: " used
  // when it ran.
  murmurpad::testing::ScopedEnv path("PATH", dir.path().string());
  Result<std::string> answer = run(test_mp4_audio(env, "/tmp/x.mp4"));
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("Failed to execute ffmpeg: ")) << answer.error();
}

}  // namespace
}  // namespace murmurpad::sessions
