/*
 * Drives the broadcast channel both directly, with try_recv() on the test thread, and through
 * recorder tasks on a Runtime. The tests cover lag, closing, the point from which a subscriber
 * sees messages, and sending without receivers. A sender or receiver is dropped by moving it into
 * a local of a small scope. Recorders return only once the channel reports closed, so the senders
 * must be gone before a test waits for them.
 */
#include "runtime/broadcast.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

#include "runtime/task.hpp"

namespace murmurpad::runtime {
namespace {

// Everything a receiver sees until the channel is closed, with lags recorded as -skipped.
asio::awaitable<std::vector<long>> record(BroadcastReceiver<int> receiver) {
  std::vector<long> seen;
  for (;;) {
    auto message = co_await receiver.recv();
    if (message) {
      seen.push_back(*message);
    } else if (message.error().kind() == ChannelError::Kind::lagged) {
      // The tests send positive numbers, so a negative entry can only be a lag. The loop goes on
      // after it, since a lag does not end the stream.
      seen.push_back(-static_cast<long>(message.error().skipped()));
    } else {
      co_return seen;
    }
  }
}

TEST(Broadcast, ALaggingReceiverSkipsToTheOldestKeptMessage) {
  auto [sender, receiver] = broadcast<int>(4);
  // send() answers with the number of receivers it reached, here 1.
  for (int i = 1; i <= 10; ++i) ASSERT_EQ(sender.send(i).value(), 1U);
  auto lag = receiver.try_recv();
  ASSERT_FALSE(lag.has_value());
  // Ten messages went into a channel that keeps 4, so 7 to 10 remain and 10 - 4 = 6 were skipped.
  // The report comes once, and the next receive yields 7.
  EXPECT_EQ(lag.error(), ChannelError::lagged(6));
  EXPECT_EQ(lag.error().text(), "channel lagged by 6");
  for (int expected = 7; expected <= 10; ++expected)
    EXPECT_EQ(receiver.try_recv().value(), expected);
  EXPECT_EQ(receiver.try_recv().error(), ChannelError::empty());
  // Within capacity nothing is lost.
  for (int i = 11; i <= 14; ++i) ASSERT_TRUE(sender.send(i).has_value());
  for (int expected = 11; expected <= 14; ++expected) {
    EXPECT_EQ(receiver.try_recv().value(), expected);
  }
}

TEST(Broadcast, ReceiversSeeWhatIsLeftThenClosedAfterTheLastSender) {
  auto [sender, receiver] = broadcast<int>(8);
  // The copy counts as a sender of its own, so dropping the first one does not close the channel.
  auto second_sender = sender;
  ASSERT_TRUE(sender.send(1).has_value());
  { auto gone = std::move(sender); }
  ASSERT_TRUE(second_sender.send(2).has_value());
  EXPECT_EQ(receiver.try_recv().value(), 1);
  { auto gone = std::move(second_sender); }
  // A message sent before the last sender went is still delivered; closed comes only after it.
  EXPECT_EQ(receiver.try_recv().value(), 2);
  EXPECT_EQ(receiver.try_recv().error(), ChannelError::closed());
}

TEST(Broadcast, EveryReceiverGetsEveryMessageSentAfterItSubscribed) {
  Runtime runtime({.worker_threads = 2});
  auto [sender, first] = broadcast<int>(16);
  ASSERT_TRUE(sender.send(1).has_value());
  auto second = sender.subscribe();
  // The first receiver still has message 1 unread, but resubscribing does not take over that
  // position: the third record starts at 2, like the second.
  auto third = first.resubscribe();
  EXPECT_EQ(sender.receiver_count(), 3U);

  std::vector<JoinHandle<std::vector<long>>> recorders;
  recorders.push_back(spawn(runtime.executor(), record(std::move(first))));
  recorders.push_back(spawn(runtime.executor(), record(std::move(second))));
  recorders.push_back(spawn(runtime.executor(), record(std::move(third))));
  // The thread's callable owns the last sender. It is destroyed when the thread ends, which closes
  // the channel and lets the recorders return.
  std::thread producer([tx = std::move(sender)]() mutable {
    for (int i = 2; i <= 5; ++i) ASSERT_EQ(tx.send(i).value(), 3U);
  });
  producer.join();

  EXPECT_EQ(recorders[0].wait().value(), (std::vector<long>{1, 2, 3, 4, 5}));
  EXPECT_EQ(recorders[1].wait().value(), (std::vector<long>{2, 3, 4, 5}));
  EXPECT_EQ(recorders[2].wait().value(), (std::vector<long>{2, 3, 4, 5}));
}

TEST(Broadcast, SendingWithoutReceiversKeepsNothing) {
  auto [sender, receiver] = broadcast<int>(4);
  { auto gone = std::move(receiver); }
  EXPECT_EQ(sender.receiver_count(), 0U);
  EXPECT_EQ(sender.send(1).error(), ChannelError::closed());
  auto late = sender.subscribe();
  // The refused message was not stored, and subscribing again makes the channel usable: it is
  // empty, not closed.
  EXPECT_EQ(late.try_recv().error(), ChannelError::empty());
}

TEST(Broadcast, AWaitingReceiverIsWokenByALaggingBurst) {
  Runtime runtime({.worker_threads = 2});
  auto [sender, receiver] = broadcast<int>(2);
  auto recorder = spawn(runtime.executor(), record(std::move(receiver)));
  // The recorder may see the burst while it is still being sent, or only afterwards; either
  // way it must end with the last two messages, after a lag report if it fell behind.
  for (int i = 1; i <= 6; ++i) ASSERT_TRUE(sender.send(i).has_value());
  { auto gone = std::move(sender); }
  auto seen = recorder.wait().value();
  // Guards the index size() - 2 below.
  ASSERT_GE(seen.size(), 2U);
  EXPECT_EQ(seen[seen.size() - 2], 5);
  EXPECT_EQ(seen.back(), 6);
  long total = 0;
  // Each message is either seen, counting 1, or part of a lag, counting by its size. Both {1, 2,
  // 3, 4, 5, 6} and {-4, 5, 6} therefore add up to 6, however the threads interleave.
  for (long entry : seen) total += entry < 0 ? -entry : 1;
  EXPECT_EQ(total, 6);
}

}  // namespace
}  // namespace murmurpad::runtime
