// One provider session on its own against the WebSocket stand-in: an emitter over a fresh
// result buffer and the recording sink, and helpers that run a session over a fixed queue of
// chunks or start it while the test feeds the queue.
#pragma once

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "realtime/provider_session.hpp"
#include "realtime/providers/provider_utils.hpp"
#include "runtime/fake_clock.hpp"
#include "runtime/task.hpp"

#include "realtime_fixture.hpp"

namespace murmurpad::realtime {

inline constexpr const char* kSessionId = "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b";

inline std::vector<float> ramp(std::size_t samples, float start) {
  std::vector<float> out(samples);
  for (std::size_t i = 0; i < samples; ++i) out[i] = start + 0.0001F * static_cast<float>(i % 100);
  return out;
}

using ReaderBody = boost::asio::awaitable<void> (*)(RealtimeEmitter, net::WebSocketConnection,
                                                    ReaderOutcomeSender);

// Connects to the stand-in, sends one text frame (which the stand-in answers with its script),
// and runs the reader on the connection until it sends its outcome.
inline boost::asio::awaitable<ReaderOutcome> drive_reader(ReaderBody reader, std::string url,
                                                          RealtimeEmitter emitter) {
  auto connected = co_await net::WebSocketConnection::connect(url, net::HttpHeaders());
  if (!connected) co_return fail("connect: " + connected.error().message);
  const net::WebSocketConnection connection = std::move(*connected);
  auto started = co_await connection.send_text("go");
  if (!started) co_return fail("send: " + started.error().message);
  auto [sender, receiver] = runtime::oneshot<ReaderOutcome>();
  runtime::spawn_detached(runtime::global().executor(),
                          reader(std::move(emitter), connection, std::move(sender)));
  auto outcome = co_await receiver.recv();
  if (!outcome) co_return fail("the reader sent no outcome");
  co_return std::move(*outcome);
}

// Whether the frame is a JSON object whose "type" is `type`.
inline bool has_json_type(const testing::WsFrame& frame, std::string_view type) {
  const nlohmann::json message = nlohmann::json::parse(frame.bytes, nullptr, false);
  return message.is_object() && message.value("type", "") == type;
}

class ProviderSession : public RealtimeTest {
 protected:
  explicit ProviderSession(runtime::Clock& with_clock = runtime::real_clock())
      : RealtimeTest(with_clock) {
    buffer = std::make_shared<RealtimeResultBuffer>("elevenlabs", "m");
  }

  RealtimeEmitter emitter() const {
    RealtimeEmitter made;
    made.buffer = buffer;
    made.event_sink = sink;
    made.session_id = kSessionId;
    made.clock = &clock;
    return made;
  }

  // Runs a session whose audio queue holds these chunks and then ends.
  Result<> run(RealtimeKind kind, RealtimeSessionConfig config,
               std::vector<std::vector<float>> chunks, std::uint32_t rate = 16000) {
    auto [sender, receiver] = runtime::channel<sessions::AudioChunk>(kProviderQueueChunks);
    for (const auto& samples : chunks) (void)sender.try_send(sessions::new_audio_chunk(samples, rate));
    { auto ended = std::move(sender); }
    auto joined = runtime::block_on(
        run_realtime_provider_session(kind, std::move(config), emitter(), std::move(receiver)));
    EXPECT_TRUE(joined);
    return joined ? *joined : Result<>();
  }

  // A running session and the sending end of its audio queue.
  struct Running {
    RealtimeAudioSender audio;
    runtime::JoinHandle<Result<>> session;

    void push(const std::vector<float>& samples, std::uint32_t rate = 16000) {
      ASSERT_TRUE(audio.try_send(sessions::new_audio_chunk(samples, rate)));
    }
    void end_audio() { auto ended = std::move(audio); }
  };

  Running start_session(RealtimeKind kind, RealtimeSessionConfig config) {
    auto [sender, receiver] = runtime::channel<sessions::AudioChunk>(kProviderQueueChunks);
    auto session = runtime::spawn(runtime::global().executor(),
                                  run_realtime_provider_session(kind, std::move(config), emitter(),
                                                                std::move(receiver)));
    return Running{std::move(sender), std::move(session)};
  }

  // Answers the client message of this "type" with these text messages.
  void answer_type_with(std::string type, std::vector<std::string> messages) {
    ws.on_frame([type, messages](const testing::WsFrame& frame, std::size_t) {
      std::vector<testing::WsReply> replies;
      if (has_json_type(frame, type)) {
        for (const auto& message : messages) replies.push_back(testing::WsReply::text(message));
      }
      return replies;
    });
  }

  // One row of a reader table: runs `reader` on a fresh buffer against `script` and checks the
  // outcome (`error` empty: success), the texts shown and the final text stored.
  void expect_reader_run(ReaderBody reader, std::vector<testing::WsReply> script,
                         const std::string& error, const std::vector<std::string>& shown,
                         const std::optional<std::string>& final) {
    buffer = std::make_shared<RealtimeResultBuffer>("provider", "m", clock);
    const std::size_t before = sink->payloads().size();
    ReaderOutcome outcome = run_reader(reader, std::move(script));
    if (error.empty()) {
      EXPECT_TRUE(outcome) << outcome.error();
    } else {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error(), error);
    }
    std::vector<std::string> texts = shown_texts();
    texts.erase(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(texts, shown);
    EXPECT_EQ(final_text(), final);
  }

  // Runs `reader` against the stand-in, which sends `script` first.
  ReaderOutcome run_reader(ReaderBody reader, std::vector<testing::WsReply> script) {
    ws.on_frame([script](const testing::WsFrame&, std::size_t index) {
      return index == 0 ? script : std::vector<testing::WsReply>{};
    });
    auto joined = runtime::block_on(drive_reader(reader, ws.url(), emitter()));
    EXPECT_TRUE(joined);
    return joined ? *joined : fail("the reader task failed");
  }

  // Whether any log line, at any level, holds the text.
  bool logged(std::string_view text) const {
    for (const log::Record& record : capture.records()) {
      if (record.message.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // The raw final text the buffer holds, if any.
  std::optional<std::string> final_text() const {
    std::optional<RealtimeFinalResult> result = buffer->take_final_result();
    if (!result) return std::nullopt;
    return result->raw_text;
  }

  // The texts the bubble was sent, in order.
  std::vector<std::string> shown_texts() const {
    std::vector<std::string> shown;
    for (const auto& payload : sink->payloads()) shown.push_back(payload["text"]);
    return shown;
  }
  std::vector<std::string> shown_errors() const {
    std::vector<std::string> shown;
    for (const auto& payload : sink->payloads()) {
      if (payload.contains("error")) shown.push_back(payload["error"]);
    }
    return shown;
  }

  SharedResultBuffer buffer;
};

struct FakeTime {
  runtime::FakeClock fake;
};

// A provider session whose time limits and time stamps run on a fake clock.
class TimedProviderSession : public FakeTime, public ProviderSession {
 protected:
  TimedProviderSession() : ProviderSession(fake) {
    buffer = std::make_shared<RealtimeResultBuffer>("provider", "m", fake);
  }

  // Feeds one chunk, ends the audio and expects the session to end at `limit`.
  Result<> outcome_at_limit(RealtimeKind kind, RealtimeSessionConfig config, std::size_t frames,
                            runtime::Clock::Duration limit) {
    Running session = start_session(kind, std::move(config));
    session.push(ramp(160, 0.1F));
    session.end_audio();
    return outcome_at_limit(session, frames, limit);
  }

  // Waits for `frames` frames and the wait on the clock, and checks that the session is still
  // waiting 1 ms before `limit` and done at it.
  Result<> outcome_at_limit(Running& session, std::size_t frames, runtime::Clock::Duration limit) {
    using namespace std::chrono_literals;
    EXPECT_TRUE(ws.wait_for_frames(frames));
    EXPECT_TRUE(fake.wait_for_sleepers(1));
    fake.advance(limit - 1ms);
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(session.session.is_finished());
    fake.advance(1ms);
    auto outcome = session.session.wait();
    EXPECT_TRUE(outcome);
    return outcome ? *outcome : fail("the session task failed");
  }
};

}  // namespace murmurpad::realtime
