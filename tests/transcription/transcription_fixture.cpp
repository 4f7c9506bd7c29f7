#include "transcription_fixture.hpp"

#include <fmt/format.h>

#include <filesystem>

#include "audio/wav_writer.hpp"
#include "commands/front_end_events.hpp"
#include "core/provider_files.hpp"
#include "core/provider_manager.hpp"
#include "os/app_identity.hpp"
#include "os/dirs.hpp"
#include "pipeline/history_writes.hpp"
#include "pipeline/result_processor_state.hpp"
#include "providers/service_hooks.hpp"
#include "runtime/timeout.hpp"
#include "sessions/session_pool.hpp"
#include "sessions/session_services.hpp"
#include "support/session_neighbours.hpp"
#include "telemetry/user_stats_store.hpp"
#include "transcription/transcription_neighbour.hpp"

namespace murmurpad::transcription::testing {
namespace {

std::mutex hides_mutex;
std::vector<std::string> hides;

class RecordingBubble final : public sessions::testing::MemoryBubble {
 public:
  boost::asio::awaitable<Result<>> request_bubble_hide(std::string reason,
                                                       core::SessionId session_id) override {
    {
      std::lock_guard lock(hides_mutex);
      hides.push_back(reason + " " + session_id);
    }
    co_return co_await MemoryBubble::request_bubble_hide(std::move(reason), std::move(session_id));
  }
};

}  // namespace

murmurpad::testing::EventRecorder& front_end_events() {
  static murmurpad::testing::EventRecorder* const recorder = [] {
    auto* created = new murmurpad::testing::EventRecorder();
    commands::set_event_sink([created](std::string_view name, std::string_view payload) {
      created->record(name, nlohmann::ordered_json::parse(payload));
    });
    return created;
  }();
  return *recorder;
}

core::SessionId session(int number) {
  return fmt::format("6f1e2d3c-4b5a-4c6d-8e7f-{:012d}", number);
}

TranscriptionTest::TranscriptionTest(bool fake_clock)
    : groq_url("MURMURPAD_GROQ_BASE_URL", server.base_url()),
      clock(fake_clock ? static_cast<runtime::Clock*>(&fake) : &runtime::real_clock()),
      state(core::create_app_state(telemetry::make_user_stats_store())) {
  front_end_events();
  if (fake_clock) providers::set_services_clock(fake);
  EXPECT_TRUE(core::save_provider_api_key_file("groq", kGroqKey));
  core::initialize_provider_manager(
      core::ProviderManagerHost{runtime::global().executor(), {}, {}});
  pipeline::ResultProcessorState& pipeline_state = pipeline::result_processor_state();
  results_ = std::move(pipeline_state.result_receiver);
  pipeline_state.result_receiver.reset();

  services = application_services();
  services.clock = clock;
  services.start_result_pipeline = [] {};
  services.has_app = [] { return true; };
  services.record_transcription_in_history = [this](HistoryEntry entry) -> Result<> {
    std::lock_guard lock(mutex_);
    history_.push_back(std::move(entry));
    return {};
  };
  services.processing_complete = [this](const core::SessionId& id, std::uint64_t generation) {
    {
      std::lock_guard lock(mutex_);
      completed_.push_back(id);
    }
    sessions::global_session_pool().processing_complete(id, generation);
  };
  build_manager();
  sessions::RecordingEnvironment env = sessions::testing::neighbour_environment(
      state, sessions::global_session_pool(), runtime::global().executor());
  bubble = std::make_shared<RecordingBubble>();
  env.bubble = bubble;
  env.clock = clock;
  env.transcription = make_transcription_service(*manager);
  EXPECT_TRUE(sessions::install_recording_environment(std::move(env)));
}

TranscriptionTest::~TranscriptionTest() {
  if (manager) (void)run(manager->shutdown());
  // The history records the workers queued are written while the list they go to still lives.
  runtime::OneshotReceiver<bool> written = pipeline::queue_history_write([] {});
  (void)run(written.recv());
}

void TranscriptionTest::build_manager() {
  manager = std::make_unique<GlobalTranscriptionManager>(runtime::global().executor(), services);
}

std::optional<pipeline::TranscriptionResultMessage> TranscriptionTest::next_result(
    std::chrono::milliseconds limit) {
  auto* results = &*results_;
  auto received =
      run([](auto* receiver, std::chrono::milliseconds wait)
              -> boost::asio::awaitable<std::optional<pipeline::TranscriptionResultMessage>> {
        auto got = co_await runtime::with_timeout(runtime::real_clock(), wait, receiver->recv());
        if (!got || !*got) co_return std::nullopt;
        co_return std::move(**got);
      }(results, limit));
  return received;
}

audio::CompletedRecording TranscriptionTest::recording(const core::SessionId& session_id,
                                                       double seconds) const {
  std::vector<float> samples(static_cast<std::size_t>(seconds * 16000), 0.1f);
  audio::CompletedRecording recording;
  recording.segments.push_back(audio::AudioSegment{
      .wav_data = audio::wav_bytes(samples, 16000),
      .duration = std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9)),
      .sample_rate = 16000,
      .channels = 1});
  recording.total_duration = recording.segments[0].duration;
  recording.started_at = std::chrono::system_clock::now();
  recording.extras.session_id = session_id;
  recording.extras.request_id = "request-" + session_id;
  return recording;
}

TranscriptionRequest TranscriptionTest::groq_request() const {
  return TranscriptionRequest{.api_key = kGroqKey,
                              .model = "whisper-large-v3",
                              .language = "auto",
                              .vocabulary = "",
                              .provider_id = "groq",
                              .target_language = std::nullopt,
                              .temperature = 0.1f};
}

bool TranscriptionTest::logged(std::string_view text) const {
  for (const log::Record& record : capture.records()) {
    if (record.message.find(text) != std::string::npos) return true;
  }
  return false;
}

std::vector<HistoryEntry> TranscriptionTest::history() const {
  std::lock_guard lock(mutex_);
  return history_;
}

std::vector<core::SessionId> TranscriptionTest::completed_sessions() const {
  std::lock_guard lock(mutex_);
  return completed_;
}

std::vector<std::string> TranscriptionTest::hide_requests() const {
  std::lock_guard lock(hides_mutex);
  return hides;
}

std::vector<std::string> TranscriptionTest::temp_wavs() const {
  std::vector<std::string> files;
  Result<std::filesystem::path> dir = os::private_temp_dir(os::kAppIdentifier);
  if (!dir) return files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(*dir, ec)) {
    if (entry.path().extension() == ".wav") files.push_back(entry.path().string());
  }
  return files;
}

}  // namespace murmurpad::transcription::testing
