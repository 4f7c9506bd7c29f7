// Soniox sessions through the manager with the real session pool: the backlog and the live audio
// in order, loss accounting when the service stops reading, the drain after stop on a fake clock,
// restarts of a session whose stream ends while recording, and the time limits.
#include <gtest/gtest.h>

#include <thread>

#include "realtime/audio_encoding.hpp"
#include "realtime/soniox_realtime.hpp"
#include "realtime_fixture.hpp"
#include "runtime/task.hpp"
#include "support/eventually.hpp"

namespace murmurpad::realtime {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::WsFrame;
using testing::WsReply;

std::vector<float> tone(std::size_t samples, float level, float step) {
  std::vector<float> out(samples);
  for (std::size_t i = 0; i < samples; ++i) out[i] = level * ((i % 2 == 0) ? 1.0F : -1.0F) + step;
  return out;
}

std::string wire_form(const std::vector<float>& samples, std::uint32_t rate) {
  const sessions::AudioChunk chunk = sessions::new_audio_chunk(samples, rate);
  return f32_to_pcm16_bytes(sessions::resample_audio_chunk(chunk, 16000).samples.view());
}

class SonioxSession : public RealtimeTest {
 protected:
  // Pushes a chunk into the recording and remembers the non-empty ones.
  void push(const std::vector<float>& samples, std::uint32_t rate = 48000) {
    pool.push_session_audio(samples, rate);
    if (!samples.empty()) recorded.push_back(samples);
  }
  std::vector<std::vector<float>> recorded;
};

TEST_F(SonioxSession, TheBacklogThenTheLiveAudioReachTheServiceInOrder) {
  finish_soniox_with("hello world");
  const core::SessionId id = start_recording();
  // A loud backlog: it must not open the silence gate.
  for (int i = 0; i < 30; ++i) {
    push(i % 5 == 2 ? std::vector<float>{} : tone(480, 0.5F, 0.001F * static_cast<float>(i)));
  }
  const std::size_t backlog = recorded.size();
  start(id);
  ASSERT_TRUE(ws.wait_for_frames(1 + backlog));
  std::thread pusher([&] {
    for (int i = 0; i < 20; ++i) push(tone(480, 0.0001F, 0.00001F * static_cast<float>(i)));
  });
  pusher.join();
  ASSERT_TRUE(ws.wait_for_frames(1 + recorded.size()));
  set_active(std::nullopt);  // the recording has stopped
  stop();

  // The stop ends with the close frame sent; the stand-in may record it a little later.
  (void)ws.wait_for_frames(recorded.size() + 3);
  const std::vector<WsFrame> frames = ws.frames();
  ASSERT_EQ(frames.size(), recorded.size() + 3);
  EXPECT_EQ(frames.back().kind, WsFrame::Kind::close);
  EXPECT_EQ(frames[0].kind, WsFrame::Kind::text);
  EXPECT_EQ(frames[0].bytes, soniox_realtime_config(kTestKey, soniox_config()));
  for (std::size_t i = 0; i < recorded.size(); ++i) {
    EXPECT_EQ(frames[i + 1].kind, WsFrame::Kind::binary) << i;
    EXPECT_EQ(frames[i + 1].bytes, wire_form(recorded[i], 48000)) << i;
  }
  EXPECT_EQ(frames[recorded.size() + 1].kind, WsFrame::Kind::text);
  EXPECT_EQ(frames[recorded.size() + 1].bytes, "");
  EXPECT_EQ(ws.handshakes().at(0).target, "/transcribe-websocket");

  // Only the quiet live audio passed the gate: the bubble saw no text.
  ASSERT_FALSE(sink->payloads().empty());
  for (const auto& payload : sink->payloads()) EXPECT_EQ(payload["text"], "");

  EXPECT_TRUE(manager->has_realtime_result(id));
  std::optional<RealtimeFinalResult> result = manager->take_realtime_result(id);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "hello world");
  EXPECT_FALSE(result->ended_while_recording);
  EXPECT_FALSE(result->unreliable_audio);
  EXPECT_FALSE(manager->take_realtime_result(id));
  EXPECT_FALSE(manager->has_realtime_result(id));
  EXPECT_FALSE(manager->has_active_realtime_session());
}

TEST_F(SonioxSession, AudioLostWhileTheServiceStopsReadingIsCounted) {
  finish_soniox_with("late text");
  ws.use_small_receive_buffer();
  ws.stop_reading_after(3);
  const core::SessionId id = start_recording();
  // Half-second chunks, 16,000 bytes each on the wire: enough to fill the socket's buffers.
  for (int i = 0; i < 400; ++i) push(tone(24000, 0.2F, 0.0F));
  start(id);
  std::thread pusher([&] {
    for (int i = 0; i < 400; ++i) push(tone(24000, 0.2F, 0.0F));
  });
  pusher.join();
  ASSERT_TRUE(eventually([&] { return manager->active_buffer()->dropped_chunks() > 0; }));
  SharedResultBuffer buffer = manager->active_buffer();
  ws.resume_reading();
  // Everything that was not lost arrives once the service reads again.
  ASSERT_TRUE(eventually(
      [&] {
        return frames_of(WsFrame::Kind::binary).size() + buffer->dropped_chunks() +
                   buffer->lagged_chunks() ==
               recorded.size();
      },
      std::chrono::seconds(60), std::chrono::milliseconds(20)))
      << frames_of(WsFrame::Kind::binary).size() << " + " << buffer->dropped_chunks() << " + "
      << buffer->lagged_chunks() << " != " << recorded.size();
  set_active(std::nullopt);
  stop();
  EXPECT_EQ(
      frames_of(WsFrame::Kind::binary).size() + buffer->dropped_chunks() + buffer->lagged_chunks(),
      recorded.size());
  EXPECT_TRUE(buffer->unreliable_audio());
  std::optional<RealtimeFinalResult> result = manager->take_realtime_result(id);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "late text");
  EXPECT_TRUE(result->unreliable_audio);
  EXPECT_EQ(result->dropped_chunks, buffer->dropped_chunks());
  EXPECT_EQ(result->lagged_chunks, buffer->lagged_chunks());
}

TEST_F(SonioxSession, AFinalWhileRecordingRestartsAtMostThreeTimes) {
  // Every connection gets a finished message once the recording so far has reached it (frame 0
  // is the configuration): the stream ended early. A reply to an earlier frame could end the
  // connection while the client still sends the rest, however fast the machine.
  constexpr std::size_t kChunks = 4;
  ws.on_frame([](const WsFrame&, std::size_t index) {
    std::vector<WsReply> replies;
    if (index == kChunks) {
      replies.push_back(
          WsReply::text(R"({"tokens":[{"text":"early","is_final":true}],"finished":true})"));
    }
    return replies;
  });
  const core::SessionId id = start_recording();
  for (std::size_t i = 0; i < kChunks; ++i) {
    push(tone(480, 0.1F, 0.001F * static_cast<float>(i)));
  }
  start(id);
  ASSERT_TRUE(eventually([&] {
    return capture.contains(
        log::Level::warn,
        "[RT MANAGER] Realtime restart limit reached (3 attempts) for session " + id);
  }));
  for (int attempt = 1; attempt <= 3; ++attempt) {
    EXPECT_TRUE(capture.contains(log::Level::warn,
                                 "[RT MANAGER] Realtime session ended while recording; retrying "
                                 "(attempt " +
                                     std::to_string(attempt) + "/3) for session " + id));
  }
  EXPECT_EQ(manager->restart_attempts(id), 3);
  ASSERT_TRUE(eventually([&] { return ws.connections() == 4; }));
  set_active(std::nullopt);
  stop();
  EXPECT_EQ(ws.connections(), 4U);

  // Each connection began with the configuration and the whole recording so far.
  std::vector<std::vector<WsFrame>> by_connection(4);
  for (const WsFrame& frame : ws.frames()) by_connection.at(frame.connection).push_back(frame);
  for (std::size_t c = 0; c < by_connection.size(); ++c) {
    const std::vector<WsFrame>& frames = by_connection[c];
    ASSERT_GE(frames.size(), 1 + recorded.size()) << "connection " << c;
    EXPECT_EQ(frames[0].kind, WsFrame::Kind::text) << "connection " << c;
    EXPECT_EQ(frames[0].bytes, soniox_realtime_config(kTestKey, soniox_config()))
        << "connection " << c;
    for (std::size_t k = 0; k < recorded.size(); ++k) {
      EXPECT_EQ(frames[1 + k].kind, WsFrame::Kind::binary) << "connection " << c << " chunk " << k;
      EXPECT_EQ(frames[1 + k].bytes, wire_form(recorded[k], 48000))
          << "connection " << c << " chunk " << k;
    }
  }
  std::optional<RealtimeFinalResult> result = manager->take_realtime_result(id);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "early");
  EXPECT_TRUE(result->ended_while_recording);
  EXPECT_TRUE(result->unreliable_audio);
}

TEST_F(SonioxSession, TwoRacingStartsGiveOneSession) {
  finish_soniox_with("one");
  const core::SessionId id = start_recording();
  push(tone(480, 0.1F, 0.0F));
  std::thread first([&] { start(id); });
  std::thread second([&] { start(id); });
  first.join();
  second.join();
  EXPECT_TRUE(manager->has_active_realtime_session());
  std::size_t warnings = 0;
  for (const log::Record& record : capture.records()) {
    if (record.message == "Realtime session already active; skipping new start request") ++warnings;
  }
  EXPECT_EQ(warnings, 1U);
  ASSERT_TRUE(ws.wait_for_frames(2));
  set_active(std::nullopt);
  stop();
  EXPECT_EQ(ws.connections(), 1U);
}

TEST_F(SonioxSession, ResultsForTheBatchStageAcrossTheStores) {
  // Previews only, until the end of audio.
  ws.on_frame([](const WsFrame& frame, std::size_t index) {
    std::vector<WsReply> replies;
    if (index == 1) {
      replies.push_back(WsReply::text(R"({"tokens":[{"text":"draft text","is_final":false}]})"));
    }
    if (index > 1 && frame.kind == WsFrame::Kind::text && frame.bytes.empty()) {
      replies.push_back(
          WsReply::text(R"({"tokens":[{"text":"final text","is_final":true}],"finished":true})"));
    }
    return replies;
  });
  const core::SessionId id = start_recording();
  start(id);
  EXPECT_TRUE(manager->has_realtime_result(id));  // active, before any text
  push(tone(480, 0.3F, 0.0F));
  ASSERT_TRUE(eventually([&] { return sink->payloads().size() >= 1; }));
  EXPECT_FALSE(manager->take_realtime_result(id));
  std::optional<RealtimeFinalResult> promoted = manager->promote_realtime_preview_to_final(id);
  ASSERT_TRUE(promoted);
  EXPECT_EQ(promoted->text, "draft text");
  EXPECT_TRUE(manager->promote_realtime_preview_to_final(id));  // nothing was cached
  set_active(std::nullopt);
  stop();
  // The final result was cached at stop: promotion hands out a copy, take removes it.
  EXPECT_EQ(manager->promote_realtime_preview_to_final(id)->text, "final text");
  EXPECT_EQ(manager->take_realtime_result(id)->text, "final text");
  EXPECT_FALSE(manager->promote_realtime_preview_to_final(id));
  EXPECT_FALSE(manager->has_realtime_result(id));
}

TEST_F(SonioxSession, CleanUpKeepsTheFiveNewestResults) {
  finish_soniox_with("kept");
  std::vector<core::SessionId> ids;
  for (int i = 0; i < 8; ++i) {
    const core::SessionId id = start_recording();
    set_active(std::nullopt);
    push(tone(480, 0.1F, 0.0F));
    start(id);
    stop();
    (void)pool.cancel_recording();
    ids.push_back(id);
  }
  for (const core::SessionId& id : ids) ASSERT_TRUE(manager->has_realtime_result(id)) << id;
  manager->cleanup_unconsumed_realtime_result();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(manager->has_realtime_result(ids[i]), i >= 3) << i;
    EXPECT_EQ(capture.contains(
                  log::Level::warn,
                  "[RT MANAGER] Cleaned up unconsumed realtime result for session_id=" + ids[i] +
                      " (len=4 chars)"),
              i < 3);
  }
  manager->cleanup_unconsumed_realtime_result();
  EXPECT_TRUE(manager->take_realtime_result(ids[3]));
}

// The service refuses the key in its first answer: the refusal is the session's outcome in the
// log, and the dictation's bubble shows no error (its batch transcription goes on).
TEST_F(SonioxSession, ARefusalOfTheServiceOnlyReachesTheLog) {
  ws.on_frame([](const WsFrame&, std::size_t index) {
    return index == 0 ? std::vector<WsReply>{WsReply::text(
                            R"({"error_code":401,"error_message":"Invalid API key."})")}
                      : std::vector<WsReply>{};
  });
  const core::SessionId id = start_recording();
  push(tone(480, 0.1F, 0.0F));
  start(id);
  ASSERT_TRUE(ws.wait_for_frames(2));  // the refusal answered the configuration
  set_active(std::nullopt);
  stop();
  // The session learns of its reader's end when it waits for it after the end-of-audio marker.
  EXPECT_TRUE(capture.contains(log::Level::warn,
                               "Realtime provider session terminated with error: Soniox realtime "
                               "error 401: Invalid API key."));
  for (const auto& payload : sink->payloads()) EXPECT_FALSE(payload.contains("error")) << payload;
}

// A session that cannot start leaves the dictation to its batch transcription: the failure goes
// to the log, and the bubble of the dictation shows no error.
TEST_F(SonioxSession, AnUpgradeThatIsRefusedOnlyReachesTheLog) {
  ws.reject_upgrade(404, "no such endpoint");
  const core::SessionId id = start_recording();
  push(tone(480, 0.1F, 0.0F));
  start(id);
  ASSERT_TRUE(eventually([&] {
    return capture.contains(log::Level::warn, "Realtime provider session terminated with error: ");
  }));
  // Once stopped, the session task has reported all it was going to report.
  stop();
  for (const auto& payload : sink->payloads()) EXPECT_FALSE(payload.contains("error")) << payload;
}

TEST_F(SonioxSession, StartsWithoutARealtimeModelOrASessionDoNothingHarmful) {
  const core::SessionId id = start_recording();
  manager->start_realtime_session(
      RealtimeSessionConfig(providers::ApiKeyCredentials{kTestKey}, "soniox", "stt-async", "", ""),
      id, sink, query);
  EXPECT_FALSE(manager->has_active_realtime_session());
  manager->start_realtime_session(soniox_config(), "00000000-0000-4000-8000-000000000000", sink,
                                  query);
  ASSERT_TRUE(eventually([&] {
    return capture.contains(log::Level::warn,
                            "Realtime provider session terminated with error: Realtime session "
                            "00000000-0000-4000-8000-000000000000 not found");
  }));
  stop();
  EXPECT_EQ(ws.connections(), 0U);
}

struct FakeTime {
  runtime::FakeClock fake;
};

class SonioxFakeTime : public FakeTime, public SonioxSession {};

// The drain and the limits, on the fake clock.
class SonioxLimits : public FakeTime, public RealtimeTest {
 protected:
  SonioxLimits() : RealtimeTest(fake) {}
};

TEST_F(SonioxLimits, AfterStopTheDrainStaysOpenWhileChunksArrive) {
  finish_soniox_with("drained");
  const core::SessionId id = start_recording();
  pool.push_session_audio(tone(480, 0.1F, 0.0F), 48000);
  start(id);
  ASSERT_TRUE(ws.wait_for_frames(2));
  set_active(std::nullopt);
  auto stopping = runtime::spawn(runtime::global().executor(), manager->stop_realtime_session());
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(30ms);  // the pump's timer is armed
    fake.advance(50ms);
    pool.push_session_audio(tone(480, 0.1F, 0.01F * static_cast<float>(i)), 48000);
    ASSERT_TRUE(ws.wait_for_frames(3 + static_cast<std::size_t>(i)));
  }
  std::this_thread::sleep_for(30ms);
  fake.advance(50ms);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(frames_of(WsFrame::Kind::text).size(), 1U) << "the queue closed while audio arrived";
  fake.advance(30ms);  // 80 ms since the last chunk
  ASSERT_TRUE(ws.wait_for_frames(8));
  EXPECT_EQ(ws.frames().back().bytes, "");
  ASSERT_TRUE(stopping.wait());
  EXPECT_EQ(manager->take_realtime_result(id)->text, "drained");
}

TEST_F(SonioxLimits, ASilentServiceEndsTheSessionTenSecondsAfterTheMarker) {
  const core::SessionId id = start_recording();
  pool.push_session_audio(tone(480, 0.1F, 0.0F), 48000);
  start(id);
  ASSERT_TRUE(ws.wait_for_frames(2));
  set_active(std::nullopt);
  auto stopping = runtime::spawn(runtime::global().executor(), manager->stop_realtime_session());
  std::this_thread::sleep_for(50ms);
  fake.advance(80ms);
  ASSERT_TRUE(ws.wait_for_frames(3));  // the end-of-audio marker
  std::this_thread::sleep_for(50ms);
  fake.advance(9s);
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(stopping.is_finished());
  fake.advance(1s);
  ASSERT_TRUE(eventually([&] {
    return capture.contains(log::Level::warn,
                            "Realtime provider session terminated with error: Soniox realtime "
                            "transcription timed out after end-of-audio");
  }));
  ASSERT_TRUE(stopping.wait());
  EXPECT_FALSE(manager->has_realtime_result(id));
}

TEST_F(SonioxLimits, AStuckProviderLetsStopReturn) {
  ws.stall_upgrade();
  const core::SessionId id = start_recording();
  start(id);
  ASSERT_TRUE(eventually([&] { return ws.handshakes().size() == 1; }));
  set_active(std::nullopt);
  auto stopping = runtime::spawn(runtime::global().executor(), manager->stop_realtime_session());
  std::this_thread::sleep_for(50ms);
  fake.advance(80ms);
  std::this_thread::sleep_for(50ms);
  fake.advance(15s);
  ASSERT_TRUE(eventually([&] { return stopping.is_finished(); }));
  EXPECT_TRUE(stopping.wait());
  EXPECT_TRUE(capture.contains(log::Level::warn,
                               "Realtime provider session terminated with error: Realtime provider "
                               "session did not end within 15 s"));
  EXPECT_TRUE(capture.contains(log::Level::info,
                               "[RT MANAGER] No realtime final result available at stop() for "
                               "provider='soniox' model='realtime' session_id=Some(SessionId(" +
                                   id + "))"));
}

}  // namespace
}  // namespace murmurpad::realtime
