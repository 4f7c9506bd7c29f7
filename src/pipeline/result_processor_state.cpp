/*
 * Builds the pipeline's shared state with its two unbounded channels and gives producers a way to
 * send results into it. The process-wide instance is never destroyed, so detached tasks can use it
 * until exit.
 */
#include "pipeline/result_processor_state.hpp"

#include <utility>

namespace murmurpad::pipeline {
// Delegating gives each channel pair a name, so that its sender and receiver can be moved into
// separate members.
ResultProcessorState::ResultProcessorState()
    : ResultProcessorState(runtime::unbounded_channel<TranscriptionResultMessage>(),
                           runtime::unbounded_channel<TextOutputJob>()) {}

ResultProcessorState::ResultProcessorState(Channel<TranscriptionResultMessage> results,
                                           Channel<TextOutputJob> outputs)
    : result_sender(std::move(results.first)),
      result_receiver(std::move(results.second)),
      output_sender(std::move(outputs.first)),
      output_receiver(std::move(outputs.second)) {}

ResultProcessorState& result_processor_state() {
  static ResultProcessorState* const state = new ResultProcessorState();
  return *state;
}

asio::awaitable<Result<>> result_processor_enqueue(TranscriptionResultMessage message) {
  auto sent = result_processor_state().result_sender.send(std::move(message));
  if (!sent) co_return std::unexpected("发送转录结果失败: " + sent.error().text());
  co_return Result<>{};
}

}  // namespace murmurpad::pipeline
