/*
 * Runs the transcription queue: it starts and stops the workers, takes recordings in and reports
 * the counters. A recording with segments is split into tasks that go through one channel to the
 * workers; one that has only ready text skips them and goes straight to the result processor. The
 * manager and its workers share the channel, the counters, the services and the shutdown flag.
 * Starting and stopping take system_lock_ for writing, queueing and status reads take it for
 * reading, so neither overlaps a change of the worker set.
 */
#include "transcription/transcription_system.hpp"

#include "log/log.hpp"
#include "pipeline/result_processor_state.hpp"
#include "runtime/blocking.hpp"
#include "runtime/runtime.hpp"
#include "sessions/trace_context.hpp"
#include "transcription/log_targets.hpp"
#include "transcription/unfinished_dictations.hpp"
#include "unicode/text.hpp"

namespace murmurpad::transcription {
namespace {

// The number of workers bounds how many tasks are handled at once: three in general, one when the
// current provider is "local".
constexpr std::size_t kCloudWorkers = 3;
constexpr std::size_t kLocalWorkers = 1;

// Holds a dictation on the blocking pool, where its file is written and flushed.
struct HoldDictation {
  explicit HoldDictation(HistoryEntry value) : entry(std::move(value)) {}
  // Moves the entry out, so the object can be called only once.
  void operator()() { hold_unfinished_dictation(std::move(entry)); }
  HistoryEntry entry;
};

// The span of one operation of the manager, named after it.
log::SpanRef operation_span(std::string name) {
  return log::make_span(log::Level::info, std::string(kSystemTarget), std::move(name));
}

}  // namespace

// Delegates so that both ends of one and the same channel end up in the members; creating a
// channel per member would leave the sender and receiver unconnected.
GlobalTranscriptionManager::Shared::Shared() : Shared(runtime::unbounded_channel<QueueEntry>()) {}

GlobalTranscriptionManager::Shared::Shared(
    std::pair<runtime::UnboundedSender<QueueEntry>, runtime::Receiver<QueueEntry>> channel)
    : sender(std::move(channel.first)), receiver(std::move(channel.second)) {}

// Sets up the shared state only; no worker runs before initialize, so the executor and the
// services are in place by then.
GlobalTranscriptionManager::GlobalTranscriptionManager(boost::asio::any_io_executor executor,
                                                       SystemServices services)
    : state_(std::make_shared<Shared>()) {
  state_->executor = std::move(executor);
  state_->services = std::move(services);
}

bool GlobalTranscriptionManager::initialized() const {
  // The flag has a mutex of its own, so this plain function can read it without awaiting
  // system_lock_, which initialize and shutdown hold across their work.
  std::lock_guard lock(initialized_mutex_);
  return initialized_;
}

std::size_t GlobalTranscriptionManager::worker_count() const {
  return workers_.size();
}

// A call on an initialized manager returns success and starts nothing. The result pipeline is
// started before the workers, so it is already there to take their first result.
boost::asio::awaitable<Result<>> GlobalTranscriptionManager::initialize() {
  const log::SpanRef span = operation_span("initialize");
  if (initialized()) co_return Result<>();
  state_->services.start_result_pipeline();
  std::size_t count = kCloudWorkers;
  // An unset service, a nullopt or any other id leaves the count at three. The provider is asked
  // only here, so a later switch to or from "local" does not change the number of running workers.
  if (state_->services.current_provider) {
    if (std::optional<std::string> provider = state_->services.current_provider()) {
      if (unicode::ascii_iequals(*provider, "local")) count = kLocalWorkers;
    }
  }
  // Held until the function returns: queue_recording and get_queue_status wait until the worker
  // set is complete.
  runtime::AsyncRwLock::Guard guard = co_await system_lock_.write();
  for (std::size_t id = 0; id < count; ++id) {
    workers_.push_back(runtime::spawn(state_->executor, transcription_worker(id, state_)));
  }
  {
    std::lock_guard lock(initialized_mutex_);
    initialized_ = true;
  }
  log::info(kSystemTarget, "✅ 转录系统初始化完成", {}, span);
  co_return Result<>();
}

// Stops the workers and waits for each to end. Calls to queue_recording that already hold the read
// lock finish first; later ones wait until the shutdown is over.
boost::asio::awaitable<Result<>> GlobalTranscriptionManager::shutdown() {
  const log::SpanRef span = operation_span("shutdown");
  log::info(kSystemTarget, "🔄 关闭转录系统...", {}, span);
  runtime::AsyncRwLock::Guard guard = co_await system_lock_.write();
  log::info(kSystemTarget, "Shutting down transcription system...", {}, span);
  // Set before the wake-up entries are sent, so that a worker woken by one already finds the flag
  // raised.
  state_->shutdown_flag.store(true);
  // Taking the handles out empties workers_, so worker_count drops to 0 and a later initialize
  // does not add to finished workers.
  std::vector<runtime::JoinHandle<void>> workers = std::move(workers_);
  workers_.clear();
  // Wakes the workers that wait on the empty queue; each wakes one.
  for (std::size_t i = 0; i < workers.size(); ++i) (void)state_->sender.send(QueueEntry());
  for (auto& worker : workers) {
    runtime::JoinResult<void> ended = co_await worker.join();
    // A worker that ended with an error is only logged; the remaining ones are still joined, and
    // the shutdown reports success.
    if (!ended)
      log::error(kSystemTarget, "Error waiting for worker to finish: " + ended.error().text(), {},
                 span);
  }
  log::info(kSystemTarget, "Transcription system shutdown complete", {}, span);
  {
    std::lock_guard lock(initialized_mutex_);
    initialized_ = false;
  }
  log::info(kSystemTarget, "✅ 转录系统已关闭", {}, span);
  co_return Result<>();
}

// The average covers failed tasks too. With 3 completed, 1 failed and 8000 ms in total it is 2000
// ms, the success rate is 0.75, and 2 pending recordings give a wait of 4000 ms. The counters are
// loaded one after another, so under load they need not belong to the same instant.
boost::asio::awaitable<QueueStatus> GlobalTranscriptionManager::get_queue_status() {
  runtime::AsyncRwLock::Guard guard = co_await system_lock_.read();
  const TranscriptionStats& stats = state_->stats;
  QueueStatus status;
  status.pending_recordings = stats.pending_recordings.load();
  status.active_tasks = stats.active_tasks.load();
  const std::uint64_t completed = stats.completed_tasks.load();
  const std::uint64_t failed = stats.failed_tasks.load();
  const std::uint64_t total_ms = stats.total_processing_ms.load();
  const std::uint64_t finished = completed + failed;
  if (finished > 0) {
    status.average_processing_time = std::chrono::milliseconds(total_ms / finished);
    status.success_rate = static_cast<float>(completed) / static_cast<float>(finished);
  } else {
    // Before any task has finished there is nothing to divide by, so 5 seconds and full success
    // are assumed; 2 pending recordings then give 10 seconds.
    status.average_processing_time = std::chrono::seconds(5);
    status.success_rate = 1.0f;
  }
  // Counts the pending recordings as if handled one after another; the number of workers does not
  // enter.
  status.estimated_wait_time =
      status.average_processing_time * static_cast<std::int64_t>(status.pending_recordings);
  co_return status;
}

boost::asio::awaitable<bool> GlobalTranscriptionManager::get_transcription_queue_status() {
  const QueueStatus status = co_await get_queue_status();
  co_return status.pending_recordings != 0 || status.active_tasks != 0;
}

boost::asio::awaitable<bool> GlobalTranscriptionManager::has_pending_transcription_tasks() {
  co_return co_await get_transcription_queue_status();
}

// Takes the recording by value, so it lives in the coroutine frame and the references to its
// session id and text hold across the awaits. Building the tasks moves only the audio out, which
// leaves the extras readable to the end.
boost::asio::awaitable<Result<>> GlobalTranscriptionManager::queue_recording(
    audio::CompletedRecording recording, TranscriptionRequest request) {
  const core::SessionId& session_id = recording.extras.session_id;
  const log::SpanRef span = log::make_span(
      log::Level::info, std::string(kSystemTarget), "queue_recording",
      {{"session_id", session_id}, {"request_id", recording.extras.request_id.value_or("none")}});
  // The steps' trace spans, under the operation's own span (which serves when tracing is off).
  auto step_span = [&](std::string_view step, const log::SpanRef& parent) {
    log::SpanRef trace =
        sessions::create_trace_context(step, session_id, recording.extras.request_id, parent).span;
    return trace ? trace : parent;
  };
  const log::SpanRef queue_span = step_span("transcription_queue", span);
  // A read lock lets several recordings be queued side by side while keeping initialize and
  // shutdown out until this one is done.
  runtime::AsyncRwLock::Guard guard = co_await system_lock_.read();
  TranscriptionStats& stats = state_->stats;
  std::uint64_t bytes = 0;
  // The limit applies to the sum of all segments and is checked before anything is counted, cached
  // or held, so a refused recording leaves no trace in the queue.
  for (const audio::AudioSegment& segment : recording.segments) bytes += segment.wav_data.size();
  if (bytes > kMaxRecordingAudioBytes) co_return fail("Resource limits exceeded");

  const bool has_text = recording.pre_transcribed && !recording.pre_transcribed->text.empty();
  // A recording with nothing to transcribe and nothing to deliver would stay pending for good.
  if (recording.segments.empty() && !has_text) co_return Result<>();
  // Counts recordings, not tasks: one with four segments adds 1.
  stats.pending_recordings.fetch_add(1);

  if (recording.pre_transcribed) {
    const audio::PreTranscribedText& pre = *recording.pre_transcribed;
    log::info(kSystemTarget,
              "[PRE-TRANSCRIBED] queue_recording: Found pre_transcribed for session " + session_id +
                  ", " + std::to_string(pre.text.size()) + " chars",
              {}, queue_span);
    if (!unicode::trim(pre.text).empty()) {
      pipeline::ResultProcessorState& pipeline_state = pipeline::result_processor_state();
      // The entry is in the cache before the first task is sent, so it can be found as soon as a
      // segment is worked on. The lock ends with this block and is not held while the dictation is
      // written to disk. Text of nothing but white space is not cached.
      runtime::AsyncRwLock::Guard cache = co_await pipeline_state.pre_transcribed_lock.write();
      pipeline_state.pre_transcribed_cache[session_id] =
          pipeline::PreTranscribedEntry{pre.text, pre.source};
    }
  } else {
    log::info(kSystemTarget,
              "[PRE-TRANSCRIBED] queue_recording: No pre_transcribed for session " + session_id, {},
              queue_span);
  }

  const log::SpanRef builder_span = step_span("transcription_task_builder", queue_span);
  // Held before the first task goes out, so that no worker can end the dictation before.
  if (!recording.segments.empty()) {
    // The text is empty because no transcript exists yet; the rest is what a history record needs
    // to point back to the audio and the settings used.
    HistoryEntry unfinished{.text = {},
                            .duration_ms = whole_millis(recording.total_duration),
                            .language = request.language,
                            .model = request.model,
                            .provider_id = request.provider_id,
                            .segments = recording.segments.size(),
                            .session_id = session_id,
                            .audio_path = recording.extras.history_audio_path,
                            .front_window = std::nullopt};
    // The file work runs on the blocking pool to keep the executor's threads free. Its result is
    // dropped, so the tasks are queued whether or not the holding worked.
    HoldDictation hold(std::move(unfinished));
    (void)co_await runtime::run_blocking(std::move(hold));
  }
  for (std::size_t index = 0; index < recording.segments.size(); ++index) {
    auto sent = state_->sender.send(build_transcription_task(recording, request, index));
    if (!sent) {
      // The caller removes the history copy of a recording that could not be queued.
      if (const auto& copy = recording.extras.history_audio_path) {
        (void)settle_unfinished_dictation(*copy);
      }
      co_return fail("Failed to send transcription task: " + sent.error().text());
    }
  }
  // Recordings with segments end here even if they carry ready text. Below, the segments are
  // empty, so the early check guarantees that pre_transcribed holds a text that is not empty.
  if (!recording.segments.empty()) co_return Result<>();

  const std::string& text = recording.pre_transcribed->text;
  log::info(kSystemTarget,
            "📦 Using pre-transcribed content directly: " + std::to_string(text.size()) + " chars",
            {}, builder_span);
  pipeline::TranscriptionResultMessage message;
  message.text = text;
  message.meta.language = request.language;
  message.meta.model = request.model;
  message.meta.translation_target = request.target_language;
  message.meta.request_id = recording.extras.request_id;
  message.meta.start_time = recording.started_at;
  message.meta.task_id = unix_nanos(std::chrono::system_clock::now());
  message.meta.session_id = session_id;
  message.meta.duration_ms = whole_millis(recording.total_duration);
  Result<> sent = co_await pipeline::result_processor_enqueue(std::move(message));
  if (!sent) co_return fail("Failed to send pre-transcribed result: " + sent.error());
  // The counters move only once the result processor has taken the message. No processing time is
  // added, so such a recording lowers the average: one finished task of 4000 ms and one of these
  // give 2000 ms.
  stats.completed_tasks.fetch_add(1);
  stats.pending_recordings.fetch_sub(1);
  log::info(kSystemTarget, "会话 " + session_id + " 使用预转录内容，递减 pending_recordings 计数",
            {}, builder_span);
  co_return Result<>();
}

std::size_t GlobalTranscriptionManager::record_unfinished_dictations() const {
  // Uses the recorder from the manager's own services, so an entry replaced there takes effect
  // here too.
  return transcription::record_unfinished_dictations(
      state_->services.record_transcription_in_history);
}

// The manager is built on the first call, and the language makes that happen once even with
// several threads calling. Building it starts no workers; that takes a call to initialize.
GlobalTranscriptionManager& global_transcription_manager() {
  static GlobalTranscriptionManager manager(runtime::global().executor(), application_services());
  return manager;
}

}  // namespace murmurpad::transcription
