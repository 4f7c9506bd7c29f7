// The transcription system: the queue of transcription tasks, the workers that take them (one
// for the local provider, three otherwise), the shared counters and the shutdown flag, behind one
// manager that start-up initialises, every finished recording is queued through, the tray and the
// cancel logic ask, and the exit shuts down.
//
// Idle workers wait on the queue itself (no polling), one at a time behind the receiver's lock. A
// failed task that may succeed later is put back into the queue 5 s after its failure, at most
// twice, and stays counted as one pending recording until its real end.
#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/recorded_audio.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/async_rw_lock.hpp"
#include "runtime/mpsc.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "transcription/system_services.hpp"
#include "transcription/transcription_records.hpp"

namespace murmurpad::transcription {

inline constexpr std::uint64_t kMaxRecordingAudioBytes = 536'870'912;
inline constexpr std::chrono::seconds kRetryDelay{5};
inline constexpr std::uint32_t kMaxRetries = 2;

struct QueueStatus {
  std::uint64_t pending_recordings = 0;
  std::uint64_t active_tasks = 0;
  std::chrono::milliseconds average_processing_time{0};
  std::chrono::milliseconds estimated_wait_time{0};
  float success_rate = 1.0f;
};

// An empty entry only wakes a waiting worker (at shutdown).
using QueueEntry = std::optional<TranscriptionTask>;

class GlobalTranscriptionManager {
 public:
  GlobalTranscriptionManager(boost::asio::any_io_executor executor, SystemServices services);
  GlobalTranscriptionManager(const GlobalTranscriptionManager&) = delete;
  GlobalTranscriptionManager& operator=(const GlobalTranscriptionManager&) = delete;

  // Starts the result pipeline and the workers; a second call starts nothing.
  boost::asio::awaitable<Result<>> initialize();
  // Sets the shutdown flag and waits for every worker (each finishes the task it holds).
  boost::asio::awaitable<Result<>> shutdown();
  boost::asio::awaitable<QueueStatus> get_queue_status();
  // Whether a recording is pending or a task is being processed.
  boost::asio::awaitable<bool> get_transcription_queue_status();
  boost::asio::awaitable<bool> has_pending_transcription_tasks();
  // At exit, after the wait for `shutdown` gave up: records each dictation still unfinished with
  // an empty text and its history copy, so that it can be transcribed again from the history.
  std::size_t record_unfinished_dictations() const;
  // Admits the recording (at most kMaxRecordingAudioBytes of audio), counts it as pending, leaves
  // its pre-transcribed text with the result pipeline and queues one task per segment.
  boost::asio::awaitable<Result<>> queue_recording(audio::CompletedRecording recording,
                                                   TranscriptionRequest request);

  bool initialized() const;
  runtime::Clock* clock() const { return state_->services.clock; }
  std::size_t worker_count() const;
  TranscriptionStats& stats() { return state_->stats; }

  // What the workers share; public for the worker's translation unit.
  struct Shared {
    Shared();
    boost::asio::any_io_executor executor;
    SystemServices services;
    runtime::UnboundedSender<QueueEntry> sender;
    runtime::AsyncMutex receiver_lock;
    runtime::Receiver<QueueEntry> receiver;
    TranscriptionStats stats;
    std::atomic<bool> shutdown_flag{false};

   private:
    explicit Shared(std::pair<runtime::UnboundedSender<QueueEntry>, runtime::Receiver<QueueEntry>>);
  };

 private:
  std::shared_ptr<Shared> state_;
  runtime::AsyncRwLock system_lock_;
  std::vector<runtime::JoinHandle<void>> workers_;
  mutable std::mutex initialized_mutex_;
  bool initialized_ = false;
};

// The body of one worker: takes tasks until the shutdown flag is seen between two tasks.
boost::asio::awaitable<void> transcription_worker(
    std::size_t worker_id, std::shared_ptr<GlobalTranscriptionManager::Shared> shared);

// The process-wide manager, built on first use with the application's services.
GlobalTranscriptionManager& global_transcription_manager();

}  // namespace murmurpad::transcription
