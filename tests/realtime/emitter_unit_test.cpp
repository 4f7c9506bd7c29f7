// The "transcription-update" payloads: the silence gate, the Chinese script, the session id
// rules, and the restart notice of a final that arrives while its own recording goes on.
#include "realtime/emitter.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "log/log.hpp"
#include "runtime/fake_clock.hpp"
#include "runtime/task.hpp"

namespace murmurpad::realtime {
namespace {

using nlohmann::json;

// Checks which payloads reach the user interface when text or an error is emitted, and what is
// left in the result buffer. The fixture joins one emitter to a buffer, a silence gate, a fake
// clock, a query for the active recording and a sink that records each event. A test changes these
// parts between calls, runs one emission to its end and then reads the sink. At the start the gate
// is closed and the emitter's own recording is the active one.
class RecordingSink final : public telemetry::EventEmitter {
 public:
  void emit(std::string_view event, const json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), payload);
  }
  std::vector<std::pair<std::string, json>> events() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so a test can look through the events without holding the lock.
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, json>> events_;
};

constexpr const char* kOwnId = "0b9a3c1e-5f7d-4a2b-8c6d-1e2f3a4b5c6d";
constexpr const char* kOtherId = "ffffffff-5f7d-4a2b-8c6d-1e2f3a4b5c6d";

class Emitter : public ::testing::Test {
 protected:
  Emitter() {
    emitter.buffer = std::make_shared<RealtimeResultBuffer>("soniox", "realtime", clock);
    emitter.event_sink = sink;
    emitter.silence_gate = gate;
    emitter.session_id = kOwnId;
    emitter.clock = &clock;
    // The query reads the id at the moment of each emission, so set_active affects the next call
    // without rebuilding the emitter.
    emitter.active_session_query = std::make_shared<const ActiveSessionQuery>(
        [this]() -> std::optional<core::SessionId> {
          std::lock_guard lock(active_mutex);
          return active;
        });
    emitter.final_result_notifier = std::make_shared<const FinalResultNotifier>([this] { ++notices; });
  }

  void set_active(std::optional<core::SessionId> id) {
    std::lock_guard lock(active_mutex);
    active = std::move(id);
  }

  // Blocks until the work is done, so its events can be checked right after. A failed ASSERT here
  // leaves only this helper, not the test that called it.
  void run(boost::asio::awaitable<void> work) { ASSERT_TRUE(runtime::block_on(std::move(work))); }

  // 10 ms of samples at 0.5 is enough to open the gate.
  void open_gate() { gate->feed(sessions::new_audio_chunk(std::vector<float>(160, 0.5F), 16000)); }

  runtime::FakeClock clock;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  SharedSilenceGate gate = std::make_shared<SilenceGate>();
  std::mutex active_mutex;
  std::optional<core::SessionId> active = kOwnId;
  int notices = 0;
  // Declared last and therefore destroyed first, before the clock it points to.
  RealtimeEmitter emitter;
};

TEST_F(Emitter, TheClosedGateSendsEmptyTextAndTheOpenGateTheStoredText) {
  // The closed gate withholds the text only from the payload. The buffer keeps it, which is why
  // the snapshot below can show it once the gate is open.
  run(store_and_emit_realtime_text(emitter, "hello there", RealtimeTextKind::preview));
  open_gate();
  run(emit_realtime_transcription(emitter, emitter.buffer->snapshot_realtime_state()));
  const auto events = sink->events();
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[0].first, "transcription-update");
  const json& closed = events[0].second;
  EXPECT_EQ(closed["text"], "");
  // Empty text gives no lines at all, not one empty line.
  EXPECT_EQ(closed["lines"], json::array());
  EXPECT_EQ(closed["is_final"], false);
  EXPECT_EQ(closed["display_in_bubble"], true);
  EXPECT_FALSE(closed.contains("error"));
  EXPECT_EQ(closed["session_id"], kOwnId);
  EXPECT_EQ(closed["provider_id"], "soniox");
  EXPECT_EQ(closed["model"], "realtime");
  // 2024-01-01T00:00:00Z on the fake clock.
  EXPECT_EQ(closed["timestamp"], 1704067200000LL);
  EXPECT_EQ(events[1].second["text"], "hello there");
  EXPECT_EQ(events[1].second["lines"], json::array({"hello there"}));
}

TEST_F(Emitter, TraditionalTargetsConvertTextAndLines) {
  open_gate();
  emitter.target_language = "zh-TW";
  run(store_and_emit_realtime_text(emitter, "这是测试\n汉语语言", RealtimeTextKind::preview));
  // Without a target language the same snapshot comes out in simplified characters, which shows
  // that conversion happens on sending and the buffer keeps the original.
  emitter.target_language.reset();
  run(emit_realtime_transcription(emitter, emitter.buffer->snapshot_realtime_state()));
  const auto events = sink->events();
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[0].second["text"], "這是測試\n漢語語言");
  EXPECT_EQ(events[0].second["lines"], json::array({"這是測試", "漢語語言"}));
  EXPECT_EQ(events[1].second["text"], "这是测试\n汉语语言");
}

TEST_F(Emitter, SessionIdRules) {
  log::ScopedCapture capture;
  open_gate();
  // The emitter's own id is used while it is active or nothing is; a different active recording
  // suppresses the update. Without an own id the active one is used, and with neither the update
  // is skipped with a warning.
  set_active(kOtherId);  // another recording is in progress: nothing, no log
  run(emit_realtime_error(emitter, "failed"));
  EXPECT_TRUE(sink->events().empty());
  set_active(std::nullopt);  // back to our own id
  run(emit_realtime_error(emitter, "failed"));
  ASSERT_EQ(sink->events().size(), 1U);
  EXPECT_EQ(sink->events()[0].second["session_id"], kOwnId);
  EXPECT_EQ(sink->events()[0].second["error"], "failed");

  emitter.session_id.reset();
  run(emit_realtime_error(emitter, "failed"));
  EXPECT_EQ(sink->events().size(), 1U);
  EXPECT_TRUE(capture.contains(
      log::Level::warn,
      "[RealtimeEmitter] Skip bubble update: missing session_id (captured=None, active=None)"));
  set_active(kOtherId);  // no own id: the active one is used
  run(emit_realtime_error(emitter, "failed"));
  ASSERT_EQ(sink->events().size(), 2U);
  EXPECT_EQ(sink->events()[1].second["session_id"], kOtherId);
}

TEST_F(Emitter, AFinalDuringItsOwnRecordingIsMarkedAndNotified) {
  open_gate();
  run(store_and_emit_realtime_text(emitter, "early final", RealtimeTextKind::final));
  // The recording is still active under the emitter's own id, so this final comes too early: it
  // triggers one notice and is marked in the buffer.
  EXPECT_EQ(notices, 1);
  // Taking the result also removes it, so the checks further down see only what was stored later.
  std::optional<RealtimeFinalResult> marked = emitter.buffer->take_final_result();
  ASSERT_TRUE(marked);
  EXPECT_TRUE(marked->ended_while_recording);
  EXPECT_TRUE(marked->unreliable_audio);
  EXPECT_EQ(sink->events().back().second["is_final"], true);

  set_active(std::nullopt);  // the recording has stopped
  run(store_and_emit_realtime_text(emitter, "late final", RealtimeTextKind::final));
  EXPECT_EQ(notices, 1);
  EXPECT_FALSE(emitter.buffer->take_final_result()->ended_while_recording);

  // A committed segment is held like a preview.
  run(store_and_emit_realtime_text(emitter, "late final and more", RealtimeTextKind::committed));
  // The earlier finals were already taken, so an empty result here shows that a committed segment
  // stores no final, only the current text.
  EXPECT_FALSE(emitter.buffer->take_final_result());
  EXPECT_EQ(emitter.buffer->snapshot_realtime_state().text, "late final and more");
}

TEST_F(Emitter, NoSinkSendsNothingAndNoGateNeverWithholds) {
  // Without a gate the text goes out at once, although no audio was ever fed.
  emitter.silence_gate.reset();
  run(store_and_emit_realtime_text(emitter, "at once", RealtimeTextKind::preview));
  EXPECT_EQ(sink->events().at(0).second["text"], "at once");
  // The test keeps its own pointer to the sink, so it can still confirm that the count stayed at
  // one.
  emitter.event_sink.reset();
  run(emit_realtime_error(emitter, "nowhere"));
  EXPECT_EQ(sink->events().size(), 1U);
}

}  // namespace
}  // namespace murmurpad::realtime
