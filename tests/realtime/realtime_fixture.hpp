// A realtime manager over a real session pool, with one loopback WebSocket stand-in answering
// for both realtime services, a recorder of the bubble's updates and a capture of every log line
// (none may hold the test keys).
#pragma once

#include <gtest/gtest.h>

#include <mutex>

#include "log/log.hpp"
#include "realtime/realtime_manager.hpp"
#include "runtime/fake_clock.hpp"
#include "runtime/runtime.hpp"
#include "sessions/session_pool.hpp"
#include "support/temp_home.hpp"
#include "support/ws_stand_in.hpp"

namespace murmurpad::realtime {

inline constexpr const char* kTestKey = "rt-test-key-5d41402abc4b2a76";

// Sessions may emit while the test is reading, so both sides take the lock.
class RecordingSink final : public telemetry::EventEmitter {
 public:
  void emit(std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), payload);
  }
  // Returns copies in the order of arrival and leaves out the event names; later updates do not
  // change the returned list.
  std::vector<nlohmann::json> payloads() const {
    std::lock_guard lock(mutex_);
    std::vector<nlohmann::json> out;
    for (const auto& [name, payload] : events_) out.push_back(payload);
    return out;
  }

 private:
  // Mutable so that the const reader can lock it.
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::json>> events_;
};

class RealtimeTest : public ::testing::Test {
 protected:
  explicit RealtimeTest(runtime::Clock& with_clock = runtime::real_clock())
      : clock(with_clock),
        soniox_url("MURMURPAD_SONIOX_REALTIME_BASE_URL", ws.http_url()),
        elevenlabs_url("MURMURPAD_ELEVENLABS_BASE_URL", ws.http_url()),
        manager(RealtimeManager::create(pool, clock, runtime::global().executor())) {
    // Captures this, so the query may be called only while the fixture is alive.
    query = std::make_shared<const ActiveSessionQuery>([this]() -> std::optional<core::SessionId> {
      std::lock_guard lock(active_mutex);
      return active;
    });
  }

  // Looks for a piece of the key and not the whole, so a shortened key in a log line is found too.
  // A derived class that overrides this must call it, or the check is lost.
  void TearDown() override {
    for (const log::Record& record : capture.records()) {
      ASSERT_EQ(record.message.find("5d41402a"), std::string::npos) << record.message;
    }
  }

  void set_active(std::optional<core::SessionId> id) {
    std::lock_guard lock(active_mutex);
    active = std::move(id);
  }

  // The new id is made active at once, so the query already returns it when the session starts.
  core::SessionId start_recording() {
    const core::SessionId id = *pool.start_recording("test");
    set_active(id);
    return id;
  }

  // Static because it serves as a default argument of start(), where no object is available.
  static RealtimeSessionConfig soniox_config() {
    return RealtimeSessionConfig(providers::ApiKeyCredentials{kTestKey}, "soniox", "realtime",
                                 "en", "");
  }

  void start(const core::SessionId& id, RealtimeSessionConfig config = soniox_config()) {
    manager->start_realtime_session(std::move(config), id, sink, query);
  }

  // A failed assertion leaves only this helper; the test that called it goes on.
  void stop() { ASSERT_TRUE(runtime::block_on(manager->stop_realtime_session())); }

  // Answers Soniox's end of audio (an empty text frame) with a finished message of this text.
  void finish_soniox_with(std::string text) {
    ws.on_frame([text](const testing::WsFrame& frame, std::size_t index) {
      std::vector<testing::WsReply> replies;
      // An empty text frame marks the end of the audio; the very first frame is never taken for
      // it.
      if (index > 0 && frame.kind == testing::WsFrame::Kind::text && frame.bytes.empty()) {
        nlohmann::json token = {{"text", text}, {"is_final", true}};
        // The token is final and the message is marked finished, so a single reply both delivers
        // the text and ends the stream.
        nlohmann::json message = {{"tokens", nlohmann::json::array({token})}, {"finished", true}};
        replies.push_back(testing::WsReply::text(message.dump()));
      }
      return replies;
    });
  }

  std::vector<testing::WsFrame> frames_of(testing::WsFrame::Kind kind) const {
    std::vector<testing::WsFrame> found;
    for (auto& frame : ws.frames()) {
      if (frame.kind == kind) found.push_back(frame);
    }
    return found;
  }

  // Declared first, so it is destroyed last and captures what the other members log while they
  // shut down.
  log::ScopedCapture capture;
  // Only a reference, so a clock passed in must outlive the fixture.
  runtime::Clock& clock;
  testing::WsStandIn ws;
  testing::ScopedEnv soniox_url;
  testing::ScopedEnv elevenlabs_url;
  sessions::SessionPool pool;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::mutex active_mutex;
  std::optional<core::SessionId> active;
  std::shared_ptr<const ActiveSessionQuery> query;
  std::shared_ptr<RealtimeManager> manager;
};

}  // namespace murmurpad::realtime
