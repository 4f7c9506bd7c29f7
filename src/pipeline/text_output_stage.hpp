// The second half of the result pipeline: one task takes the jobs whose turn has come, one at a
// time, runs AI editing, converts the text to the interface's Chinese script and either hands it
// to the final output stage or, for a rejected polish, keeps it as a pending polish decision that
// the user settles in the bubble.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "pipeline/result_processor_state.hpp"

namespace murmurpad::pipeline {

// Ends when the text output channel is closed and drained.
asio::awaitable<void> run_text_output_task(ResultProcessorState& state);

asio::awaitable<void> text_output_stage(TextOutputJob job, ResultProcessorState& state);

}  // namespace murmurpad::pipeline
