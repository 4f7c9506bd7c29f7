// The result processor: one task takes every finished transcription in the order it was sent,
// collects the segments of long recordings (with a live preview in the bubble), merges in text
// transcribed early, and hands the assembled result over in session order to the text output
// task, which delivers one text at a time.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "pipeline/result_processor_state.hpp"

namespace murmurpad::pipeline {

// Starts the result processor loop and the text output task on the runtime. Once per state:
// later calls do nothing. The hooks and the clock of the state must be in place before.
void start_result_processor(ResultProcessorState& state = result_processor_state());

// The loop: ends when the result channel is closed and drained.
asio::awaitable<void> run_result_processor(ResultProcessorState& state);

// The handling of one message; an error when the text output channel is closed.
asio::awaitable<Result<>> handle_result_message(TranscriptionResultMessage message,
                                                ResultProcessorState& state);

}  // namespace murmurpad::pipeline
