// The result pipeline's process-wide state that its producers touch: the result channel and the
// cache of pre-transcribed texts. Built on first use, never dropped.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <unordered_map>
#include <utility>

#include "pipeline/result_message.hpp"
#include "runtime/async_rw_lock.hpp"
#include "runtime/mpsc.hpp"
#include "runtime/result.hpp"

namespace murmurpad::pipeline {

namespace asio = boost::asio;

struct ResultProcessorState {
  using Channel = std::pair<runtime::UnboundedSender<TranscriptionResultMessage>,
                            runtime::Receiver<TranscriptionResultMessage>>;
  explicit ResultProcessorState(Channel channel);

  runtime::UnboundedSender<TranscriptionResultMessage> result_sender;
  // The one consumer (the result processor loop) takes the receiver under the write lock for
  // its whole life.
  runtime::AsyncRwLock result_receiver_lock;
  std::optional<runtime::Receiver<TranscriptionResultMessage>> result_receiver;

  // Filled by the transcription queue before any task of the session is queued; consumed when
  // the session's last segment is assembled or the session is cancelled.
  runtime::AsyncRwLock pre_transcribed_lock;
  std::unordered_map<core::SessionId, PreTranscribedEntry> pre_transcribed_cache;
};

// The process's state, made on first use.
ResultProcessorState& result_processor_state();

// Sends the message into the result channel; "发送转录结果失败: <cause>" when it is closed (the
// message is then lost).
asio::awaitable<Result<>> result_processor_enqueue(TranscriptionResultMessage message);

}  // namespace murmurpad::pipeline
