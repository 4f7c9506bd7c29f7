// The result pipeline's process-wide state: the result channel and the text output channel, the
// segments being collected, the pre-transcribed cache, the cancelled sessions and the output
// order. Built on first use, never dropped. Tests build states of their own.
#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

#include "pipeline/pipeline_hooks.hpp"
#include "pipeline/result_message.hpp"
#include "pipeline/session_id_memory.hpp"
#include "pipeline/text_output_job.hpp"
#include "runtime/async_rw_lock.hpp"
#include "runtime/clock.hpp"
#include "runtime/mpsc.hpp"
#include "runtime/result.hpp"

namespace murmurpad::pipeline {

namespace asio = boost::asio;

// How many ids the cancelled set, the assembled sessions and the given-up sessions remember.
inline constexpr std::size_t kRememberedSessions = 128;

// Sessions in the order their recordings started, the results waiting for their turn, and the
// times that decide when a session is given up. Whenever several locks are held together they
// are taken in member order: order_queue, ready_outputs, registered_at, processing_started_at.
struct SessionOutputOrder {
  using WallTime = std::chrono::system_clock::time_point;

  runtime::AsyncRwLock order_queue_lock;
  std::deque<core::SessionId> order_queue;
  runtime::AsyncRwLock ready_outputs_lock;
  std::unordered_map<core::SessionId, TextOutputJob> ready_outputs;
  runtime::AsyncRwLock registered_at_lock;
  std::unordered_map<core::SessionId, WallTime> registered_at;
  runtime::AsyncRwLock processing_started_at_lock;
  std::unordered_map<core::SessionId, WallTime> processing_started_at;
  // Sessions given up while their transcription was still running: later sessions went out
  // without them, but their result is still delivered when it comes. Locked on its own.
  runtime::AsyncRwLock given_up_lock;
  SessionIdMemory given_up{kRememberedSessions};
};

struct ResultProcessorState {
  ResultProcessorState();
  ResultProcessorState(const ResultProcessorState&) = delete;
  ResultProcessorState& operator=(const ResultProcessorState&) = delete;

  runtime::UnboundedSender<TranscriptionResultMessage> result_sender;
  // The one consumer (the result processor loop) takes the receiver under the write lock for
  // its whole life.
  runtime::AsyncRwLock result_receiver_lock;
  std::optional<runtime::Receiver<TranscriptionResultMessage>> result_receiver;

  // Filled by the transcription queue before any task of the session is queued; consumed when
  // the session's last segment is assembled or the session is cancelled.
  runtime::AsyncRwLock pre_transcribed_lock;
  std::unordered_map<core::SessionId, PreTranscribedEntry> pre_transcribed_cache;

  // The messages of multi-segment results still being collected, in arrival order.
  runtime::AsyncRwLock session_segments_lock;
  std::unordered_map<core::SessionId, std::vector<TranscriptionResultMessage>> session_segments;
  // Sessions whose result was assembled: a stray segment after the last one is dropped instead
  // of starting a collection that nothing would end.
  SessionIdMemory assembled_sessions{kRememberedSessions};

  // When each session's live preview was last sent (monotonic).
  runtime::AsyncRwLock preview_emit_times_lock;
  std::unordered_map<core::SessionId, std::chrono::steady_clock::time_point> preview_emit_times;

  runtime::UnboundedSender<TextOutputJob> output_sender;
  // Taken by the text output task for its whole life.
  runtime::AsyncRwLock output_receiver_lock;
  std::optional<runtime::Receiver<TextOutputJob>> output_receiver;
  // Jobs sent on the text output channel and not yet taken by the text output stage.
  std::atomic<std::uint64_t> queued_output_jobs{0};

  runtime::AsyncRwLock cancelled_lock;
  SessionIdMemory cancelled_sessions{kRememberedSessions};

  SessionOutputOrder output_order;

  // The wall clock of the output order and the monotonic clock of previews and waits.
  runtime::Clock* clock = &runtime::real_clock();
  PipelineHooks hooks;

 private:
  template <class T>
  using Channel = std::pair<runtime::UnboundedSender<T>, runtime::Receiver<T>>;
  ResultProcessorState(Channel<TranscriptionResultMessage> results, Channel<TextOutputJob> outputs);
};

// The process's state, made on first use.
ResultProcessorState& result_processor_state();

// Sends the message into the result channel; "发送转录结果失败: <cause>" when it is closed (the
// message is then lost).
asio::awaitable<Result<>> result_processor_enqueue(TranscriptionResultMessage message);

}  // namespace murmurpad::pipeline
