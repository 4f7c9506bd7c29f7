// Before a task spends a batch request on its audio, the realtime session that streamed the same
// recording may already hold a trusted final text: wait a bounded time for it, judge it, and fall
// back to the batch dispatch when there is none or it cannot be trusted.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/transcription_error.hpp"
#include "log/log.hpp"
#include "runtime/clock.hpp"
#include "transcription/batch_dispatch.hpp"
#include "transcription/realtime_results.hpp"
#include "transcription/transcription_records.hpp"

namespace murmurpad::transcription {

using BatchDispatcher = std::function<boost::asio::awaitable<Result<BatchTranscriptionResult>>(
    std::string audio, TranscriptionRequest request, core::CancelScope cancel_scope)>;

using TaskResult = std::expected<TranscriptionOutcome, core::TranscriptionError>;

// The wait for a final result: 3000 ms and 1000 ms more for every full 10,000 ms of recording,
// checked every 50 ms.
std::uint32_t realtime_wait_attempts(std::uint64_t duration_ms);

// Why a final result is not trusted ("ended_while_recording", "unreliable_audio", "empty",
// "too_short"), or nullopt when it is.
std::optional<std::string_view> realtime_rejection(const RealtimeFinalResult& result,
                                                   std::uint64_t duration_ms);

// The batch dispatch's error text as a failure kind: "timeout", "rate limit", "quota", "key"
// (case-sensitive, first match), else AudioProcessingError with the text.
core::TranscriptionError classify_batch_error(const std::string& text);

// Its log lines go under `span`, the worker's span of this task.
boost::asio::awaitable<TaskResult> transcribe_with_realtime_or_batch(TranscriptionTask task,
                                                                     runtime::Clock* clock,
                                                                     BatchDispatcher dispatch,
                                                                     log::SpanRef span = nullptr);

}  // namespace murmurpad::transcription
