// A recording environment for the command and subscriber tests: a private pool, a mute guard
// over the audio tests' stand-in output (which also hears every cue), and neighbours that record
// what they are asked. The front-end events are recorded through the command module's sink.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "audio/sound/fake_output.hpp"
#include "commands/front_end_events.hpp"
#include "core/app_state.hpp"
#include "runtime/notify.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "sessions/session_pool.hpp"
#include "support/event_recorder.hpp"
#include "support/eventually.hpp"
#include "support/session_neighbours.hpp"

namespace murmurpad::sessions::testing {

// The task's value, run to its end on the runtime; a task that delivers none fails the test.
template <class T>
T run(asio::awaitable<T> task) {
  runtime::JoinResult<T> done = runtime::block_on(std::move(task));
  if (!done) ADD_FAILURE() << done.error().text();
  if constexpr (!std::is_void_v<T>) return std::move(*done);
}

// The process's front-end events; the sink is installed once per process.
inline murmurpad::testing::EventRecorder& front_end_events() {
  static murmurpad::testing::EventRecorder* const recorder = [] {
    auto* created = new murmurpad::testing::EventRecorder();
    commands::set_event_sink([created](std::string_view name, std::string_view payload) {
      created->record(name, nlohmann::ordered_json::parse(payload));
    });
    return created;
  }();
  return *recorder;
}

using TestBubble = MemoryBubble;

class TestPipeline final : public ResultPipeline {
 public:
  // With `hold_order`, the registration waits for `order_gate`.
  asio::awaitable<void> register_session_output_order(core::SessionId) override {
    if (!hold_order) co_return;
    auto opened = order_gate.notified();
    order_waiting = true;
    co_await std::move(opened);
  }
  asio::awaitable<void> cancel_session_output(core::SessionId id) override {
    std::lock_guard lock(mutex);
    cancelled_outputs.push_back(std::move(id));
    co_return;
  }
  asio::awaitable<void> mark_session_cancelled(core::SessionId) override { co_return; }
  asio::awaitable<bool> has_pending_outputs() override { co_return pending_outputs.load(); }
  asio::awaitable<std::optional<core::SessionId>> output_queue_front() override {
    co_return std::nullopt;
  }
  asio::awaitable<Result<bool>> reject_pending_polish() override {
    co_return polish_pending.exchange(false);
  }
  void attach_selection_context(const core::SessionId&) override {}
  // Marks the text as edited, so a test sees that the AI stage ran.
  asio::awaitable<std::string> edit_sessionless_text(std::string text, std::optional<std::string>,
                                                     std::string, bool) override {
    co_return "edited: " + text;
  }

  std::atomic<bool> polish_pending{false};
  std::atomic<bool> pending_outputs{false};
  bool hold_order = false;
  std::atomic<bool> order_waiting{false};
  runtime::Notify order_gate;
  std::mutex mutex;
  std::vector<core::SessionId> cancelled_outputs;
};

// Records each recording it is handed; answers `answer`, or waits for `release` when `hold`.
class TestTranscription final : public TranscriptionService {
 public:
  asio::awaitable<Result<>> transcribe_audio_data(TraceContext trace, std::vector<float> samples,
                                                  core::SessionId id, std::uint32_t rate) override {
    {
      std::lock_guard lock(mutex);
      calls.push_back({std::move(id), std::move(samples), rate, std::move(trace.span)});
    }
    if (hold) co_await release.notified();
    co_return answer;
  }
  asio::awaitable<void> handle_transcription_error(std::string error, std::string,
                                                   std::optional<core::SessionId> id) override {
    std::lock_guard lock(mutex);
    errors.push_back(error);
    if (id && pool) {
      if (SessionRef session = pool->find_session_by_id(*id)) {
        pool->processing_complete(*id, session->generation());
      }
    }
    co_return;
  }
  asio::awaitable<bool> has_pending_transcription_tasks() override { co_return false; }
  asio::awaitable<void> warm_up_local_model(std::string provider_id, log::SpanRef) override {
    std::lock_guard lock(mutex);
    local_calls.push_back("warm-up " + provider_id);
    co_return;
  }
  Result<> start_local_preview(core::SessionId id) override {
    std::lock_guard lock(mutex);
    local_calls.push_back("preview " + id);
    return preview_answer;
  }
  Result<> stop_local_preview(std::optional<core::SessionId> id) override {
    std::lock_guard lock(mutex);
    local_calls.push_back("stop preview " + id.value_or("any"));
    return {};
  }
  // The warm-ups and the preview starts and stops, in order.
  std::vector<std::string> local_work() {
    std::lock_guard lock(mutex);
    return local_calls;
  }
  asio::awaitable<Result<FileTranscript>> transcribe_with_provider_override(
      std::string path, std::optional<float> temperature,
      std::optional<core::ApiProvider> provider) override {
    std::lock_guard lock(mutex);
    file_calls.push_back({std::move(path), temperature, provider});
    if (!file_answer) co_return fail(file_answer.error());
    co_return FileTranscript{.text = *file_answer};
  }
  // `on_file` sees the file while it exists.
  asio::awaitable<Result<std::string>> transcribe_file_with_current_provider(
      std::string path) override {
    if (on_file) on_file(path);
    std::lock_guard lock(mutex);
    file_calls.push_back({std::move(path), std::nullopt, std::nullopt});
    co_return file_answer;
  }

  struct FileCall {
    std::string path;
    std::optional<float> temperature;
    std::optional<core::ApiProvider> provider;
  };
  std::vector<FileCall> file_requests() {
    std::lock_guard lock(mutex);
    return file_calls;
  }

  struct Call {
    core::SessionId id;
    std::vector<float> samples;
    std::uint32_t rate = 0;
    log::SpanRef span;  // the span the transcription step runs in
  };
  std::size_t call_count() {
    std::lock_guard lock(mutex);
    return calls.size();
  }
  std::vector<std::string> error_texts() {
    std::lock_guard lock(mutex);
    return errors;
  }

  Result<std::string> file_answer = std::string("hello again");
  std::function<void(const std::string&)> on_file;
  std::vector<FileCall> file_calls;
  SessionPool* pool = nullptr;
  bool hold = false;
  Result<> answer;
  runtime::Notify release;
  std::mutex mutex;
  std::vector<Call> calls;
  std::vector<std::string> errors;
  Result<> preview_answer;
  std::vector<std::string> local_calls;
};

// Remembers the sessions it is asked to stream and answers each start with `answer`.
class TestRealtime final : public RealtimeSessions {
 public:
  asio::awaitable<Result<>> start_realtime_session(core::SessionId session_id) override {
    std::lock_guard lock(mutex);
    started.push_back(std::move(session_id));
    co_return answer;
  }
  asio::awaitable<Result<>> stop_realtime_session() override { co_return Result<>(); }
  bool has_active_session() override { return false; }

  std::mutex mutex;
  std::vector<core::SessionId> started;
  Result<> answer;
};

// Remembers what it is asked to type; fails with `failure` when set.
class TestTextOutput final : public TextOutput {
 public:
  asio::awaitable<Result<>> inject_text(std::string text) override {
    std::lock_guard lock(mutex);
    typed.push_back(std::move(text));
    if (failure) co_return fail(*failure);
    co_return Result<>();
  }
  std::vector<std::string> typed_texts() {
    std::lock_guard lock(mutex);
    return typed;
  }

  std::optional<std::string> failure;
  std::mutex mutex;
  std::vector<std::string> typed;
};

// The runtime's threads end before the process does, so the leak check at exit never meets a
// thread that is still starting.
class RuntimeShutdown final : public ::testing::Environment {
 public:
  void TearDown() override { runtime::global().shutdown(); }
};
inline ::testing::Environment* const kRuntimeShutdown =
    ::testing::AddGlobalTestEnvironment(new RuntimeShutdown);

struct SessionFixture : ::testing::Test {
  std::shared_ptr<audio::testing::FakeOutput> output = audio::testing::fresh_fake_output();
  murmurpad::testing::EventRecorder& events = front_end_events();
  runtime::RealClock real_clock;
  SessionPool pool{real_clock};
  audio::MuteGuard guard{
      [output = output] { return std::make_unique<audio::testing::FakeAudio>(output); }};
  std::shared_ptr<TestBubble> bubble = std::make_shared<TestBubble>();
  std::shared_ptr<TestPipeline> pipeline = std::make_shared<TestPipeline>();
  std::shared_ptr<TestTranscription> transcription = std::make_shared<TestTranscription>();
  std::shared_ptr<TestTextOutput> text_output = std::make_shared<TestTextOutput>();

  // `clock` paces the commands' waits; the pool keeps real time.
  Env make_env(runtime::Clock& clock, core::AppState state) {
    transcription->pool = &pool;
    RecordingEnvironment env =
        neighbour_environment(std::move(state), pool, runtime::global().executor());
    env.mute_guard = &guard;
    env.clock = &clock;
    env.bubble = bubble;
    env.pipeline = pipeline;
    env.transcription = transcription;
    env.text_output = text_output;
    return std::make_shared<const RecordingEnvironment>(std::move(env));
  }
};

}  // namespace murmurpad::sessions::testing
