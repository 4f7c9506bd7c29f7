/*
 * Checks a channel that carries a single value from one sender to one receiver, and what each side
 * sees when the other has been destroyed. An empty channel, which may still be filled, is told
 * apart from a closed one.
 */
#include "runtime/oneshot.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "runtime/task.hpp"

namespace murmurpad::runtime {
namespace {

TEST(Oneshot, TheValueCrossesThreads) {
  auto [sender, receiver] = oneshot<std::string>();
  EXPECT_EQ(receiver.try_recv().error(), ChannelError::empty());
  // Whether the value is sent before or after recv() begins to wait is left to the threads; both
  // orders must give the same result.
  std::thread producer([tx = std::move(sender)]() mutable { ASSERT_TRUE(tx.send("done")); });
  auto outcome = block_on(receiver.recv());
  producer.join();
  ASSERT_TRUE(outcome.has_value());
  // The outer layer is the outcome of the coroutine, the inner one that of the channel, hence the
  // double dereference below.
  ASSERT_TRUE(outcome->has_value());
  EXPECT_EQ(**outcome, "done");
  // Received once; afterwards the channel is spent.
  EXPECT_EQ(receiver.try_recv().error(), ChannelError::closed());
}

TEST(Oneshot, ADroppedSenderClosesTheChannel) {
  auto [sender, receiver] = oneshot<int>();
  { auto gone = std::move(sender); }
  auto outcome = block_on(receiver.recv());
  ASSERT_TRUE(outcome.has_value());
  ASSERT_FALSE(outcome->has_value());
  EXPECT_EQ(outcome->error().text(), "channel closed");
}

TEST(Oneshot, SendingToADroppedReceiverFailsAndDropsTheValue) {
  auto [sender, receiver] = oneshot<std::shared_ptr<int>>();
  auto value = std::make_shared<int>(5);
  { auto gone = std::move(receiver); }
  EXPECT_TRUE(sender.is_closed());
  EXPECT_EQ(sender.send(value).error(), ChannelError::closed());
  // A count of one shows that the refused send kept no copy of the pointer: the test's own is the
  // only one left.
  EXPECT_EQ(value.use_count(), 1);
  // A sender sends once.
  EXPECT_EQ(sender.send(value).error(), ChannelError::closed());
}

TEST(Oneshot, AValueSentBeforeReceivingIsKept) {
  auto [sender, receiver] = oneshot<int>();
  ASSERT_TRUE(sender.send(3).has_value());
  EXPECT_EQ(receiver.try_recv().value(), 3);
}

}  // namespace
}  // namespace murmurpad::runtime
