// The set-up of the transcription system tests: a private HOME with a Groq key, a loopback
// stand-in of Groq's transcription endpoint, the provider manager of a running application, a
// recording environment whose bubble remembers its hide requests, a transcription manager of the
// test's own (on the test's clock), and the result pipeline's channel, read by the test instead
// of the pipeline.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "log/log.hpp"
#include "pipeline/result_message.hpp"
#include "runtime/clock.hpp"
#include "runtime/fake_clock.hpp"
#include "runtime/mpsc.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "sessions/neighbours.hpp"
#include "support/event_recorder.hpp"
#include "support/http_stand_in.hpp"
#include "support/session_neighbours.hpp"
#include "support/temp_home.hpp"
#include "transcription/system_services.hpp"
#include "transcription/transcription_system.hpp"

namespace murmurpad::transcription::testing {

inline constexpr const char* kGroqKey = "gsk_test_0123456789abcdef";
inline constexpr const char* kTranscriptionsPath = "/openai/v1/audio/transcriptions";

// The process's front-end events.
murmurpad::testing::EventRecorder& front_end_events();

class TranscriptionTest : public ::testing::Test {
 public:
  // With a fake clock, every wait of the system and of the speech services stands still until
  // the test moves it.
  explicit TranscriptionTest(bool fake_clock = false);
  ~TranscriptionTest() override;

  template <class T>
  T run(boost::asio::awaitable<T> task) {
    auto outcome = runtime::spawn(runtime::global().executor(), std::move(task)).wait();
    if (!outcome) throw std::runtime_error(outcome.error().text());
    if constexpr (!std::is_void_v<T>) return std::move(*outcome);
  }

  // The next message the workers hand to the result pipeline, or nullopt after `limit`.
  std::optional<pipeline::TranscriptionResultMessage> next_result(
      std::chrono::milliseconds limit = std::chrono::seconds(10));
  // A recording of the session, ready for the queue.
  audio::CompletedRecording recording(const core::SessionId& session_id, double seconds) const;
  TranscriptionRequest groq_request() const;

  bool logged(std::string_view text) const;
  std::vector<HistoryEntry> history() const;
  std::vector<core::SessionId> completed_sessions() const;
  std::vector<std::string> hide_requests() const;
  // The temporary WAV files of the private temporary directory.
  std::vector<std::string> temp_wavs() const;

  murmurpad::testing::TempHome home;
  murmurpad::testing::HttpStandIn server;
  murmurpad::testing::ScopedEnv groq_url;
  runtime::FakeClock fake;
  runtime::Clock* clock;
  log::ScopedCapture capture;
  core::AppState state;
  SystemServices services;
  std::unique_ptr<GlobalTranscriptionManager> manager;
  // The recording environment's bubble.
  std::shared_ptr<sessions::testing::MemoryBubble> bubble;

 protected:
  void build_manager();

 private:
  mutable std::mutex mutex_;
  std::vector<HistoryEntry> history_;
  std::vector<core::SessionId> completed_;
  std::optional<runtime::Receiver<pipeline::TranscriptionResultMessage>> results_;
};

class FakeClockTest : public TranscriptionTest {
 protected:
  FakeClockTest() : TranscriptionTest(true) {}
};

// A session id of the test ("…-000000000001").
core::SessionId session(int number);

}  // namespace murmurpad::transcription::testing
