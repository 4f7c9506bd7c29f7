#include "pipeline/result_processor_state.hpp"

#include <utility>

namespace murmurpad::pipeline {

ResultProcessorState::ResultProcessorState(Channel channel)
    : result_sender(std::move(channel.first)), result_receiver(std::move(channel.second)) {}

ResultProcessorState& result_processor_state() {
  static ResultProcessorState state(runtime::unbounded_channel<TranscriptionResultMessage>());
  return state;
}

asio::awaitable<Result<>> result_processor_enqueue(TranscriptionResultMessage message) {
  auto sent = result_processor_state().result_sender.send(std::move(message));
  if (!sent) co_return std::unexpected("发送转录结果失败: " + sent.error().text());
  co_return Result<>{};
}

}  // namespace murmurpad::pipeline
