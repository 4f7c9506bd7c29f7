// The result channel that carries transcripts into the pipeline.
#include "pipeline/result_processor_state.hpp"

#include <gtest/gtest.h>

#include "support/run_io.hpp"

namespace murmurpad::pipeline {
namespace {

using murmurpad::testing::run_io;

// Sets just the fields this test needs and leaves the rest of the message at its defaults.
TranscriptionResultMessage message(std::string text, std::uint64_t segment_index) {
  TranscriptionResultMessage m;
  m.text = std::move(text);
  m.meta.session_id = "5f0c7c1e-0d55-4d49-9a51-3b9c1c2f8a10";
  m.segment_index = segment_index;
  return m;
}

// The first message has segment index 1 and the second 0, so the channel is seen to keep the order
// of sending and not to sort by index.
TEST(ResultChannel, DeliversMessagesInTheOrderSentAndFailsOnceClosed) {
  ASSERT_TRUE(run_io(result_processor_enqueue(message("first", 1))));
  ASSERT_TRUE(run_io(result_processor_enqueue(message("second", 0))));
  auto& receiver = *result_processor_state().result_receiver;
  for (const char* expected : {"first", "second"}) {
    auto received = receiver.try_recv();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->text, expected);
  }
  // An empty channel gives an empty value at once instead of waiting.
  EXPECT_FALSE(receiver.try_recv());

  // Closing the receiving end makes a later send return an error rather than lose the message
  // silently.
  receiver.close();
  auto refused = run_io(result_processor_enqueue(message("late", 2)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "发送转录结果失败: channel closed");
}

}  // namespace
}  // namespace murmurpad::pipeline
