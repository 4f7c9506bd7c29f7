// Dictations on a private desktop, wired as start-up wires them: an X server with a window
// manager, a private PulseAudio daemon with a 48 kHz stereo microphone and speakers, the real
// trigger manager and capture stream, the real mute guard on the speakers, and a transcription
// stand-in that records what it is handed.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "audio/audio_sinks.hpp"
#include "audio/mute_guard.hpp"
#include "audio/persistent_audio_manager.hpp"
#include "audio/recorded_audio.hpp"
#include "audio/wav_writer.hpp"
#include "core/provider_manager.hpp"
#include "input/input_startup.hpp"
#include "input/trigger_manager.hpp"
#include "input/x11/x11_probe_window.hpp"
#include "log/log.hpp"
#include "os/process.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/linux/x11/x11_init.hpp"
#include "platform/linux/x11/x11_input_hub.hpp"
#include "runtime/task.hpp"
#include "session_fixture.hpp"
#include "sessions/recording_commands.hpp"
#include "sessions/recording_marks.hpp"
#include "sessions/recording_queries.hpp"
#include "sessions/session_services.hpp"
#include "support/desktop_session.hpp"
#include "support/pulse_session.hpp"
#include "support/span_fields.hpp"
#include "support/temp_home.hpp"
#include "support/xdotool.hpp"

namespace murmurpad::sessions {
namespace {

using namespace std::chrono_literals;
using murmurpad::testing::eventually;
using murmurpad::testing::span_field;

using murmurpad::testing::xdotool;

// The samples of a 16-bit mono WAV file, with its rate.
std::vector<float> wav_samples(const std::string& wav, std::uint32_t* rate) {
  // The sample rate is the four-byte little-endian field at offset 24 of a WAV header. It is
  // copied rather than cast because the string's bytes need not be aligned for a 32-bit read.
  std::memcpy(rate, wav.data() + 24, sizeof *rate);
  // Each sample takes two bytes after the header, so 32000 bytes of data give 16000 samples.
  std::vector<float> samples((wav.size() - audio::kWavHeaderSize) / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    std::int16_t value = 0;
    std::memcpy(&value, wav.data() + audio::kWavHeaderSize + 2 * i, 2);
    // Scales to the range from -1 up to just under 1: -32768 becomes -1.0 and 32767 becomes about
    // 0.99997.
    samples[i] = static_cast<float>(value) / 32768.0F;
  }
  return samples;
}

// The normalised correlation of `b` against `a` shifted by `lag` samples, over their overlap.
double correlation_at(const std::vector<float>& a, const std::vector<float>& b, long lag) {
  // One sum for the product and one for the energy of each side. Dividing by the root of both
  // energies removes the volume, so a quieter copy of the same sound still scores 1.
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Sample i of b meets sample i + lag of a. With a lag of -3, b[0] to b[2] fall before the
    // start of a and are skipped, and b[3] meets a[0].
    const long j = static_cast<long>(i) + lag;
    if (j < 0 || j >= static_cast<long>(a.size())) continue;
    ab += double(a[j]) * b[i];
    aa += double(a[j]) * a[j];
    bb += double(b[i]) * b[i];
  }
  // Without an overlap, or with pure silence on one side, the energy is zero. Answering 0 keeps
  // the division from producing a NaN, which would break the comparisons in the search.
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// Shortens the signal by averaging blocks of `factor` samples, which also smooths out fast
// changes. An incomplete last block is dropped: 20 samples with a factor of 8 give 2 values, and
// the last 4 samples are left out.
std::vector<float> decimate(const std::vector<float>& samples, std::size_t factor) {
  std::vector<float> out;
  for (std::size_t i = 0; i + factor <= samples.size(); i += factor) {
    float sum = 0;
    for (std::size_t k = 0; k < factor; ++k) sum += samples[i + k];
    out.push_back(sum / static_cast<float>(factor));
  }
  return out;
}

// The best correlation of the reference anywhere inside the recording.
double best_correlation(const std::vector<float>& recording, const std::vector<float>& reference) {
  // The first pass compares shortened signals. With one eighth of the lags and one eighth of the
  // samples at each lag, it costs about a 64th of a full search.
  constexpr std::size_t kFactor = 8;
  const std::vector<float> coarse_recording = decimate(recording, kFactor);
  const std::vector<float> coarse_reference = decimate(reference, kFactor);
  long best_lag = 0;
  double best = -1;
  // Starts at negative lags, so a recording that begins after the reference did is found too.
  for (long lag = -static_cast<long>(coarse_reference.size());
       lag < static_cast<long>(coarse_recording.size()); ++lag) {
    const double c = correlation_at(coarse_recording, coarse_reference, lag);
    if (c > best) best = c, best_lag = lag;
  }
  double fine = -1;
  // Searches again at full resolution, two coarse steps to either side of the best coarse lag. A
  // coarse lag of 100 covers the fine lags 784 to 816.
  for (long lag = best_lag * long(kFactor) - 16; lag <= best_lag * long(kFactor) + 16; ++lag) {
    fine = std::max(fine, correlation_at(recording, reference, lag));
  }
  return fine;
}

// Separate stretches of sound (gaps of 100 ms or more between them).
std::size_t sound_bursts(const std::vector<float>& samples, int rate) {
  std::size_t bursts = 0;
  // Starts as if a whole second of silence had come before, so a sound on the very first sample
  // counts as a burst.
  long quiet = rate;
  for (float sample : samples) {
    if (std::fabs(sample) > 0.02F) {
      // A new burst needs at least a tenth of a second below the threshold before it, which is
      // 4800 samples at 48 kHz. The short dips at the zero crossings of a wave therefore do not
      // split a cue in two.
      if (quiet >= rate / 10) ++bursts;
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  return bursts;
}

// Each test gets its own desktop, sound server and home, but the session pool, the runtime and the
// input hooks are process-wide, so a test has to leave every session idle and TearDown has to stop
// the hooks.
class RecordingDesktop : public ::testing::Test {
 protected:
  // GoogleTest runs this before it builds the first fixture object, so Xlib is prepared for use
  // from several threads before the desktop member exists.
  static void SetUpTestSuite() { platform::x11::init_x11_threads(); }

  // The order matters: the platform, the microphone and the input hooks come first, then the
  // recording environment, and the trigger system last, because a key press may start a dictation
  // as soon as it runs.
  void SetUp() override {
    platform::init_linux_platform();
    microphone = pulse.add_speakers_and_microphone();
    ASSERT_TRUE(platform::x11::install_x11_input_hooks());
    audio::install_audio_event_sink(std::make_shared<audio::FrontEndAudioEvents>());
    // Muting is off unless a test turns it on, so cues stay audible on the speakers and no stop
    // has to wait for an unmute.
    state.mute_when_dictating->set(false);
    transcription->pool = &global_session_pool();
    RecordingEnvironment recording =
        testing::neighbour_environment(state, global_session_pool(), runtime::global().executor());
    // Replaces the default neighbours with the fixture's own objects, so the tests can look at
    // what the commands asked of them.
    recording.bubble = bubble;
    recording.transcription = transcription;
    recording.realtime = realtime;
    recording.text_output = std::make_shared<testing::TestTextOutput>();
    ASSERT_TRUE(install_recording_environment(std::move(recording)));
    input::start_trigger_system(std::make_shared<input::SpeechTriggerHost>(
        make_trigger_host_services(), runtime::global().executor()));
  }

  // Runs before the members are destroyed, so the hooks and the capture stream let go while the X
  // server and the sound daemon are still there.
  void TearDown() override {
    platform::x11::stop_x11_input_hooks();
    audio::release_persistent_audio_stream();
  }

  bool all_idle() {
    const auto& sessions = global_session_pool().sessions();
    return std::all_of(sessions.begin(), sessions.end(),
                       [](const SessionRef& s) { return s->state() == SessionState::Idle; });
  }
  // Asks the sound server instead of the mute guard, so the tests see the real state of the sink,
  // whoever changed it.
  bool speakers_muted() {
    return pulse.pactl({"get-sink-mute", "speakers"}).find("yes") != std::string::npos;
  }

  // Runs a command to its end on the calling thread. A task that did not finish properly is
  // reported here, while an error the command itself answers is passed on for the test to judge.
  template <class T>
  T run(asio::awaitable<T> task) {
    runtime::JoinResult<T> done = runtime::block_on(std::move(task));
    EXPECT_TRUE(done);
    return std::move(*done);
  }

  // Members are built from top to bottom and destroyed in reverse, so the home directory exists
  // before the desktop and the sound server and goes away after them.
  murmurpad::testing::TempHome home;
  murmurpad::testing::DesktopSession desktop;
  murmurpad::testing::PulseSession pulse;
  murmurpad::testing::TestMicrophone microphone;
  core::AppState state = core::create_app_state(nullptr);
  std::shared_ptr<testing::TestBubble> bubble = std::make_shared<testing::TestBubble>();
  std::shared_ptr<testing::TestTranscription> transcription =
      std::make_shared<testing::TestTranscription>();
  std::shared_ptr<testing::TestRealtime> realtime = std::make_shared<testing::TestRealtime>();
  murmurpad::testing::EventRecorder& events = testing::front_end_events();
};

// Follows one dictation from the key press to the samples handed on. It compares the sound with
// what was played, checks the events and counts the cues on the speakers.
TEST_F(RecordingDesktop, AHeldRightAltRecordsTheSpeechAndHandsItToTranscription) {
  input::update_trigger_settings(input::TriggerSettings{
      {{input::TriggerSourceKind::RightOption, input::TriggerBehavior::Hold, true}}, 320, 500});
  const auto speech =
      murmurpad::testing::make_speech(home.path(), "the quick brown fox jumps over the lazy dog");
  // Listens to what the speakers play, not to the microphone, and starts before the key goes down
  // so that the start cue is included.
  murmurpad::testing::SourceRecorder speakers("speakers.monitor");
  const auto began = std::chrono::steady_clock::now();

  xdotool({"keydown", "Alt_R"});
  // The speech is only played once the recording is announced, since words spoken earlier would be
  // missing from it.
  ASSERT_TRUE(eventually([&] { return !events.named("recording-started").empty(); }));
  const std::string id = events.named("recording-started")[0].payload["session_id"];
  std::this_thread::sleep_for(300ms);
  murmurpad::testing::Playback playback = pulse.play(speech, microphone.feed_sink);
  ASSERT_TRUE(playback.wait());
  // Sound still on its way through the server needs time to reach the capture before the key is
  // released, or the last word would be cut off.
  std::this_thread::sleep_for(300ms);
  xdotool({"keyup", "Alt_R"});

  ASSERT_TRUE(eventually([&] { return transcription->call_count() == 1; }));
  std::vector<float> recorded;
  std::uint32_t rate = 0;
  {
    std::lock_guard lock(transcription->mutex);
    EXPECT_EQ(transcription->calls[0].id, id);
    recorded = transcription->calls[0].samples;
    rate = transcription->calls[0].rate;
  }
  // The samples arrive at the microphone's own rate of 48 kHz. Bringing them down to 16 kHz is the
  // work of encode_wav, as the WAV check below shows.
  EXPECT_EQ(rate, 48000U);
  Result<std::string> wav = audio::encode_wav(recorded, rate);
  ASSERT_TRUE(wav) << wav.error();
  std::uint32_t wav_rate = 0;
  const std::vector<float> ours = wav_samples(*wav, &wav_rate);
  EXPECT_EQ(wav_rate, 16000U);
  const murmurpad::testing::Sound source = murmurpad::testing::read_sound(speech);
  // The source goes through the same encoder, so both sides are compared at 16 kHz and with the
  // same conversion behind them.
  Result<std::string> reference = audio::encode_wav(source.samples, source.rate);
  ASSERT_TRUE(reference);
  EXPECT_GE(best_correlation(ours, wav_samples(*reference, &wav_rate)), 0.9);

  std::vector<murmurpad::testing::RecordedEvent> stopped = events.named("recording-stopped");
  ASSERT_EQ(stopped.size(), 1U);
  EXPECT_EQ(stopped[0].payload["phase"], "Transcribing...");
  EXPECT_EQ(stopped[0].payload["session_id"], id);
  ASSERT_TRUE(eventually([&] { return !events.named("recording_complete").empty(); }));
  EXPECT_EQ(events.named("recording_complete")[0].payload,
            nlohmann::ordered_json({{"status", "recorded"}, {"has_audio", true}}));

  // The time since just before the key press, plus a second for the last cue to end. If the test
  // took 6 seconds up to here, 7 seconds of speaker sound are examined.
  const double heard =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const std::vector<float> cues = speakers.record(heard + 1.0);
  // One burst for the start and one for the stop. The speech was played into the microphone's feed
  // sink and so does not appear on the speakers.
  EXPECT_EQ(sound_bursts(cues, speakers.rate()), 2U);

  // The stand-in's completion releases the session.
  global_session_pool().processing_complete(
      id, global_session_pool().find_session_by_id(id)->generation());
  EXPECT_TRUE(all_idle());
}

TEST_F(RecordingDesktop, EscapeCancelsTheRecordingAndTheNextEscapeReachesTheApplication) {
  Result<std::string> started =
      run(start_voice_recording(recording_environment(), std::string("ui")));
  ASSERT_TRUE(started) << started.error();
  // Stands for the application that has the focus, and reports the key events that reach it.
  input::testing::ProbeWindow probe;
  // The recording changes what the hooks do with Escape, so the test lets them catch up before it
  // sends the key. The same holds after the cancel, when Escape must be let through again.
  platform::x11::sync_x11_input_hooks();
  xdotool({"key", "Escape"});
  // The cancel has ended once it hid the bubble, its last step before the trigger reset.
  ASSERT_TRUE(eventually([&] {
    const std::vector<std::string> hidden = bubble->hide_reasons();
    return std::count(hidden.begin(), hidden.end(), "recording-cancelled") == 1;
  }));
  EXPECT_TRUE(all_idle());
  ASSERT_FALSE(events.named("recording-stopped").empty());
  EXPECT_EQ(events.named("recording-stopped")[0].payload["phase"], "Cancelling...");
  EXPECT_FALSE(capture_flag());
  EXPECT_EQ(transcription->call_count(), 0U);

  platform::x11::sync_x11_input_hooks();
  xdotool({"key", "Escape"});
  // 9 is the X keycode of Escape, so this is the second key press arriving at the window once no
  // recording claims it.
  EXPECT_TRUE(probe.wait_for("KeyPress 9"));
}

TEST_F(RecordingDesktop, TheSpeakersAreMutedWhileRecordingAndAUsersMuteSurvives) {
  state.mute_when_dictating->set(true);
  // A microphone over a silent null sink holds its audio back; a tone brings it at once.
  const auto tone = murmurpad::testing::make_tone(home.path(), 440, 0.5);
  log::ScopedCapture capture;
  ASSERT_TRUE(run(start_voice_recording(recording_environment(), std::string("ui"))));
  ASSERT_TRUE(pulse.play(tone, microphone.feed_sink).wait());
  // The mute is applied beside the start and not as part of its answer, so it is polled for up to
  // 10 seconds, every 20 ms.
  ASSERT_TRUE(eventually([&] { return speakers_muted(); }, 10s, 20ms));
  ASSERT_EQ(*run(stop_voice_recording_and_transcribe(recording_environment())), "Ready");
  // The stop answers "Ready" before the speakers are back, because the unmute runs in a task of
  // its own.
  EXPECT_TRUE(eventually([&] { return !speakers_muted(); }, 10s, 20ms));
  EXPECT_FALSE(events.named("audio-unmuted").empty());
  // The start, the stop and its wait for the unmute log in the trace of the one dictation.
  log::SpanRef start_span;
  log::SpanRef stop_span;
  log::SpanRef restore_span;
  for (const log::Record& record : capture.records()) {
    if (record.message.starts_with("🔴 开始录音")) start_span = record.span;
    if (record.message.starts_with("⏹️ 停止录音 - 开始转录")) stop_span = record.span;
    // The wait for the unmute ends with one of these two lines, either notified or timed out. Both
    // belong to the same span, so the trace check does not depend on which of them came.
    if (record.message == "✅ 收到取消静音完成通知" ||
        record.message == "⚠️ 等待取消静音超时") {
      restore_span = record.span;
    }
  }
  EXPECT_EQ(span_field(restore_span, "span_name"), "restore_audio_and_beep");
  // The length is checked as well, so the comparison with the stop's id cannot pass on two empty
  // values.
  EXPECT_EQ(span_field(restore_span, "request_id").size(), 36U);
  EXPECT_EQ(span_field(restore_span, "request_id"), span_field(stop_span, "request_id"));
  EXPECT_EQ(span_field(start_span, "span_name"), "start_voice_recording");
  EXPECT_EQ(span_field(start_span, "request_id"), span_field(stop_span, "request_id"));
  EXPECT_EQ(span_field(start_span, "session_id"), span_field(stop_span, "session_id"));
  EXPECT_EQ(span_field(start_span, "session_id").size(), 36U);

  // Mutes the sink through the sound server, as a user would outside the program, so the guard
  // finds it muted when the second dictation starts.
  pulse.pactl({"set-sink-mute", "speakers", "1"});
  ASSERT_TRUE(run(start_voice_recording(recording_environment(), std::string("ui"))));
  ASSERT_TRUE(pulse.play(tone, microphone.feed_sink).wait());
  ASSERT_EQ(*run(stop_voice_recording_and_transcribe(recording_environment())), "Ready");
  // An unmute that must not happen gives nothing to wait for, so the test allows half a second in
  // which a wrong one would show.
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(speakers_muted());
}

TEST_F(RecordingDesktop, AToggleTapGetsItsDeferredEffectsOnce) {
  input::update_trigger_settings(input::TriggerSettings{
      {{input::TriggerSourceKind::RightOption, input::TriggerBehavior::Toggle, true}}, 320, 500});
  // A press and release in one go, short enough to count as a tap. The bubble appears only once
  // the tap is confirmed, which is when the deferred effects run.
  xdotool({"key", "Alt_R"});
  ASSERT_TRUE(eventually([&] { return bubble->shows.load() == 1; }));
  ASSERT_FALSE(events.named("recording-started").empty());
  EXPECT_TRUE(global_session_pool().has_recording_session());
  // The confirmation has used up the pending flag, so a second call finds nothing to apply and the
  // bubble count stays at one.
  EXPECT_EQ(run(apply_deferred_start_effects(recording_environment())),
            "No deferred start effects");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(bubble->shows.load(), 1);
  EXPECT_EQ(run(cancel_current_recording(recording_environment())), "Recording cancelled");
}

// The recording begins with the key press, before it is known whether this is a tap. Its bubble
// and cue are held back until then, so a key held too long can be dropped without the user
// noticing anything.
TEST_F(RecordingDesktop, AToggleKeyHeldPastTheHoldThresholdCancelsSilently) {
  input::update_trigger_settings(input::TriggerSettings{
      {{input::TriggerSourceKind::RightOption, input::TriggerBehavior::Toggle, true}}, 320, 500});
  murmurpad::testing::SourceRecorder speakers("speakers.monitor");
  const auto began = std::chrono::steady_clock::now();
  xdotool({"keydown", "Alt_R"});
  ASSERT_TRUE(eventually([&] { return !events.named("recording-started").empty(); }));
  std::this_thread::sleep_for(900ms);
  xdotool({"keyup", "Alt_R"});
  // The silent cancel clears the pool and the app state in separate steps, so the test waits for
  // both.
  ASSERT_TRUE(eventually([&] { return all_idle() && !is_recording_in_app_state(state); }));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(transcription->call_count(), 0U);
  for (const auto& stopped : events.named("recording-stopped")) {
    EXPECT_NE(stopped.payload["phase"], "Cancelling...");
  }
  const double heard =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  // No burst at all: neither the start cue, which was still held back, nor the cue of an ordinary
  // cancel.
  EXPECT_EQ(sound_bursts(speakers.record(heard + 0.5), speakers.rate()), 0U);
}

// The sound server stopped while the capture stream opens: the start waits for it there.
TEST_F(RecordingDesktop, ACancelWhileTheCaptureStartsRollsTheStartBack) {
  // SIGSTOP freezes the daemon without closing its connections, so the start hangs in opening the
  // stream instead of failing.
  ASSERT_EQ(::kill(pulse.daemon_pid(), SIGSTOP), 0);
  runtime::JoinHandle<Result<std::string>> start = runtime::spawn(
      runtime::global().executor(), start_voice_recording(recording_environment(), "ui"));
  ASSERT_TRUE(eventually([&] { return is_recording_in_app_state(state); }));
  // The app state is marked before the stream is opened. The pause gives the start time to get
  // from the mark to the frozen server.
  std::this_thread::sleep_for(200ms);
  // Spawned rather than run here, because it may have to wait for the sound server as well, and
  // this thread is the one that wakes the server.
  runtime::JoinHandle<Result<std::string>> cancel = runtime::spawn(
      runtime::global().executor(), cancel_current_recording(recording_environment()));
  // The server may only wake once the cancel has cleared the marks. Otherwise the start could
  // finish opening the stream before there was a cancel to notice.
  ASSERT_TRUE(eventually([&] { return !is_recording_in_app_state(state); }));
  ASSERT_EQ(::kill(pulse.daemon_pid(), SIGCONT), 0);
  runtime::JoinResult<Result<std::string>> cancelled = cancel.wait();
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(*cancelled, "Recording cancelled");
  runtime::JoinResult<Result<std::string>> answer = start.wait();
  ASSERT_TRUE(answer && *answer) << (answer ? answer->error() : answer.error().text());
  // The start answers with success and its own text. It differs from the text for a cancel that
  // comes before the stream is opened, so it shows at which step the start gave up.
  EXPECT_EQ(**answer, "Recording cancelled before audio stream became active");
  EXPECT_FALSE(capture_flag());
  EXPECT_TRUE(eventually([&] { return all_idle(); }));
  EXPECT_FALSE(is_recording_in_app_state(state));
}

// Each retranscription of the same audio uses a higher temperature than the last, and a completed
// recording stop sets the sequence back to its beginning.
TEST_F(RecordingDesktop, ARecordingStopStartsTheRetranscriptionTemperaturesAgain) {
  const auto tone = murmurpad::testing::make_tone(home.path(), 440, 0.5);
  state.last_audio_path->set(tone.string());
  auto temperatures = [&] {
    std::vector<float> seen;
    for (const auto& request : transcription->file_requests()) {
      // -1 stands for a request that named no temperature, so such a request shows up in the
      // comparison instead of being lost.
      seen.push_back(request.temperature.value_or(-1.0F));
    }
    return seen;
  };
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(run(retranscribe_last_audio(recording_environment())));
  ASSERT_TRUE(run(start_voice_recording(recording_environment(), std::string("ui"))));
  ASSERT_TRUE(pulse.play(tone, microphone.feed_sink).wait());
  ASSERT_EQ(*run(stop_voice_recording_and_transcribe(recording_environment())), "Ready");
  ASSERT_TRUE(run(retranscribe_last_audio(recording_environment())));
  // The two requests before the recording got 0.2 and 0.3. Without the reset the third would not
  // be back at 0.2.
  EXPECT_EQ(temperatures(), (std::vector<float>{0.2F, 0.3F, 0.2F}));
}

TEST_F(RecordingDesktop, WithTheLocalProviderTheStartWarmsTheModelAndStartsItsPreview) {
  auto provider = core::global_provider_manager();
  ASSERT_TRUE(provider->set_current_provider("local"));
  Result<std::string> started =
      run(start_voice_recording(recording_environment(), std::string("ui")));
  ASSERT_TRUE(started) << started.error();
  const std::string id = *started;
  auto has = [&](const std::string& call) {
    const std::vector<std::string> calls = transcription->local_work();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  };
  // The warm-up may still be on its way when the start answers, so it is waited for. The preview
  // is checked directly, because it has been asked for by then.
  EXPECT_TRUE(eventually([&] { return has("warm-up local"); }));
  EXPECT_TRUE(has("preview " + id));
  EXPECT_FALSE(has("stop preview " + id));
  // Nothing was heard: the stop ends without a recording, after the preview's stop.
  (void)run(stop_voice_recording_and_transcribe(recording_environment()));
  EXPECT_TRUE(has("stop preview " + id));

  // A failed preview leaves the recording running; other providers get neither.
  transcription->preview_answer = fail(std::string("no preview today"));
  log::ScopedCapture capture;
  started = run(start_voice_recording(recording_environment(), std::string("ui")));
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(
      capture.contains(log::Level::warn, "⚠️ Failed to start local preview: no preview today"));
  // The preview is an extra: its failure is logged as a warning, while the start succeeds and the
  // capture keeps running.
  EXPECT_TRUE(capture_flag());
  EXPECT_EQ(run(cancel_current_recording(recording_environment())), "Recording cancelled");
  // The stop of the preview is sent even though this preview never started, so the cancel does not
  // need to know how the start of it ended.
  EXPECT_TRUE(has("stop preview " + *started));

  ASSERT_TRUE(provider->set_current_provider("groq"));
  const std::size_t before = transcription->local_work().size();
  started = run(start_voice_recording(recording_environment(), std::string("ui")));
  ASSERT_TRUE(started) << started.error();
  (void)run(stop_voice_recording_and_transcribe(recording_environment()));
  // Exactly one entry more for the whole dictation. The start with this provider adds neither a
  // warm-up nor a preview, and the stop still sends its "stop preview".
  EXPECT_EQ(transcription->local_work().size(), before + 1);
  EXPECT_EQ(transcription->local_work().back(), "stop preview " + *started);
}

// The realtime session is set up when the capture already runs. A caller must therefore not take
// an error from the start as proof that nothing is recording.
TEST_F(RecordingDesktop, ARealtimeSetUpFailureIsTheStartsAnswerWhileTheRecordingGoesOn) {
  realtime->answer =
      fail(std::string("Failed to resolve credentials for realtime session: no key"));
  Result<std::string> started =
      run(start_voice_recording(recording_environment(), std::string("ui")));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Failed to resolve credentials for realtime session: no key");
  ASSERT_EQ(realtime->started.size(), 1U);
  EXPECT_TRUE(capture_flag());
  EXPECT_TRUE(global_session_pool().has_recording_session());
  // The recording still hears the microphone and is stopped and handed on as usual.
  const auto tone = murmurpad::testing::make_tone(home.path(), 440, 0.5);
  ASSERT_TRUE(pulse.play(tone, microphone.feed_sink).wait());
  EXPECT_EQ(*run(stop_voice_recording_and_transcribe(recording_environment())), "Ready");
  // The stop hands the samples on without waiting for the transcription, so the call is waited for
  // and not expected at once.
  EXPECT_TRUE(eventually([&] { return transcription->call_count() == 1; }));
}

// The span of the first line that starts with `text`; the test fails without one.
log::SpanRef span_of(const log::ScopedCapture& capture, std::string_view text) {
  // Returns null after reporting the failure, so callers still check the pointer before they read
  // the span's name or parent.
  for (const log::Record& record : capture.records()) {
    if (record.message.starts_with(text)) return record.span;
  }
  ADD_FAILURE() << "no line " << text;
  return nullptr;
}

// One dictation's lines read as one story: the capture's open logs in the start's stage, and the
// subscribers log the start and the cancel inside the delivery of their events, all under the
// trace of the start.
TEST_F(RecordingDesktop, TheCaptureAndTheSubscribersLogUnderTheTraceOfTheStart) {
  log::ScopedCapture capture;
  Result<std::string> started =
      run(start_voice_recording(recording_environment(), std::string("ui")));
  ASSERT_TRUE(started) << started.error();
  const std::string id = *started;
  EXPECT_EQ(run(cancel_current_recording(recording_environment())), "Recording cancelled");
  ASSERT_TRUE(eventually([&] { return all_idle(); }, 10s, 20ms));

  const log::SpanRef trace = span_of(capture, "✅ 创建新的录音会话 ID: ");
  ASSERT_NE(trace, nullptr);
  EXPECT_EQ(span_field(trace, "span_name"), "start_voice_recording");
  const std::string request_id = span_field(trace, "request_id");
  EXPECT_EQ(request_id.size(), 36U);

  const log::SpanRef stage = span_of(capture, "selected recording device");
  ASSERT_NE(stage, nullptr);
  EXPECT_EQ(stage->name, "stage");
  EXPECT_EQ(span_field(stage, "span_name"), "start_recording_session");
  EXPECT_EQ(span_field(stage, "request_id"), request_id);
  EXPECT_EQ(span_field(stage, "session_id"), id);
  // Compares the span objects themselves: the stage must hang directly under the start's span, not
  // just carry the same ids.
  EXPECT_EQ(stage->parent, trace);

  // Pairs a log line of each subscriber with the event whose delivery it must be logged in, for
  // the start and for the cancel.
  const struct {
    std::string_view line;
    std::string_view event_type;
  } delivered[] = {
      {"🔇 [MuteCounter] Start event received", "recording.start"},
      {"🎬 [UIManager] Recording started", "recording.start"},
      {"🎬 UI: Recording started", "recording.start"},
      {"🚫 [MuteCounter] Cancel event received", "recording.cancel"},
      {"🚫 UI: Recording cancelled", "recording.cancel"},
  };
  for (const auto& c : delivered) {
    SCOPED_TRACE(c.line);
    const log::SpanRef dispatch = span_of(capture, c.line);
    ASSERT_NE(dispatch, nullptr);
    EXPECT_EQ(dispatch->name, "event_dispatch");
    EXPECT_EQ(span_field(dispatch, "event_type"), c.event_type);
    EXPECT_EQ(span_field(dispatch, "session_id"), id);
    ASSERT_NE(dispatch->parent, nullptr);
    EXPECT_EQ(dispatch->parent->name, "trace");
    // The parent is matched by its request id and not by pointer, since a delivery may hang under
    // another span object of the same trace.
    EXPECT_EQ(span_field(dispatch->parent, "request_id"), request_id);
  }
}

// The start names its cue only without muting; with muting on the cue is the mute counter's.
TEST_F(RecordingDesktop, TheStartNamesItsCueOnlyWithoutMuting) {
  constexpr std::string_view kCueLine = "🔊 播放录音开始提示音（非静音模式）";
  // The capture is opened anew in each round, so the cue line of the round without muting cannot
  // satisfy or spoil the round with it.
  for (const bool muting : {false, true}) {
    state.mute_when_dictating->set(muting);
    log::ScopedCapture capture;
    Result<std::string> started =
        run(start_voice_recording(recording_environment(), std::string("ui")));
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(capture.contains(log::Level::info, kCueLine), !muting) << "muting " << muting;
    EXPECT_EQ(run(cancel_current_recording(recording_environment())), "Recording cancelled");
    // The next round starts a recording in the same pool, and a session still busy from this one
    // could turn that start into a stop.
    ASSERT_TRUE(eventually([&] { return all_idle(); }, 10s, 20ms));
  }
}

// A microphone unplugged during a recording cancels that recording; the next start records anew
// on the microphone there now, instead of finishing the cancelled one.
TEST_F(RecordingDesktop, AMicrophoneLostWhileRecordingCancelsAndTheNextStartRecordsAnew) {
  const auto tone = murmurpad::testing::make_tone(home.path(), 440, 0.5);
  Result<std::string> first =
      run(start_voice_recording(recording_environment(), std::string("ui")));
  ASSERT_TRUE(first) << first.error();
  // Playing the tone to its end first makes sure the stream is delivering sound when the
  // microphone disappears, so this is a loss in mid-recording and not a failed start.
  ASSERT_TRUE(pulse.play(tone, microphone.feed_sink).wait());
  pulse.remove_microphone(microphone);
  // The cancel has ended once the recording's marks are gone too.
  ASSERT_TRUE(eventually([&] { return all_idle() && !is_recording_in_app_state(state); }));
  EXPECT_FALSE(capture_flag());

  const murmurpad::testing::TestMicrophone second_microphone =
      pulse.add_microphone("mic2", "Test Mic Two");
  // The new microphone becomes the default source, which is where the next start finds it.
  pulse.set_default_source(second_microphone.source);
  Result<std::string> second =
      run(start_voice_recording(recording_environment(), std::string("ui")));
  ASSERT_TRUE(second) << second.error();
  // This would be the answer if the pool still held the first recording, because a start then acts
  // as a stop.
  EXPECT_NE(*second, "Recording stopped");
  EXPECT_NE(*second, *first);
  EXPECT_TRUE(global_session_pool().has_recording_session());
  // A finished recording would have sent this event and reached the transcription. Neither may
  // happen for the one that was cancelled.
  EXPECT_TRUE(events.named("recording_complete").empty());
  EXPECT_EQ(transcription->call_count(), 0U);
  EXPECT_EQ(run(cancel_current_recording(recording_environment())), "Recording cancelled");
  ASSERT_TRUE(eventually([&] { return all_idle(); }, 10s, 20ms));
}

// The main window shows the start's answer itself; a start from a shortcut, a trigger or the tray
// has the bubble show it.
TEST_F(RecordingDesktop, WithoutAMicrophoneTheStartIsRolledBack) {
  pulse.remove_microphone(microphone);
  // In the interface language, English until the user chooses another.
  const std::string why =
      "Recording could not start: no usable microphone was found. Please check the microphone "
      "connection.";
  Result<std::string> started =
      run(start_voice_recording(recording_environment(), std::string("ui")));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), why);
  // The failed start goes through the same cleanup as an abort, which hides the bubble first.
  EXPECT_EQ(bubble->hide_reasons().front(), "abort-cleanup");
  EXPECT_TRUE(eventually([&] { return all_idle(); }));
  EXPECT_FALSE(is_recording_in_app_state(state));
  EXPECT_TRUE(bubble->clickable_bubbles().empty());

  started = run(start_voice_recording(recording_environment(), std::string("shortcut")));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), why);
  ASSERT_EQ(bubble->clickable_bubbles().size(), 1U);
  const auto shown = bubble->clickable_bubbles().front();
  EXPECT_EQ(shown.text, why);
  EXPECT_EQ(shown.reason, "error");
  // The bubble only informs: it carries the text and the reason, with no action behind a click.
  EXPECT_FALSE(shown.action);
  EXPECT_TRUE(eventually([&] { return all_idle(); }));
}

}  // namespace
}  // namespace murmurpad::sessions
