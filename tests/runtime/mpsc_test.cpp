/*
 * Exercises the multi-producer channel in its unbounded and bounded forms: order per producer,
 * delivery of buffered messages after the senders are gone, refusal once the receiver has closed,
 * and senders that queue for room. Coroutines such as drain and send_all run on a Runtime or
 * through block_on, while the test thread works the other end with the non-blocking calls. A
 * spawned task starts at some later moment, so tests that need a parked sender poll
 * waiting_senders() through eventually before they go on.
 */
#include "runtime/mpsc.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/task.hpp"
#include "support/eventually.hpp"

namespace murmurpad::runtime {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

struct Numbered {
  int producer;
  int sequence;
};

// Takes the receiver by value, so the coroutine frame owns it while the loop runs. The loop ends
// when recv() gives no message, which needs all senders gone and the buffer drained; a sender kept
// alive elsewhere would leave it waiting.
asio::awaitable<std::vector<Numbered>> drain(Receiver<Numbered> receiver) {
  std::vector<Numbered> received;
  while (auto message = co_await receiver.recv()) received.push_back(*message);
  co_return received;
}

// The counter goes up after a send has been accepted, so a message still waiting for room is not
// counted. It is reached through a pointer and must outlive the task, whereas sender and values
// live in the coroutine frame.
asio::awaitable<void> send_all(Sender<int> sender, std::vector<int> values,
                               std::atomic<int>* completed) {
  for (int value : values) {
    auto sent = co_await sender.send(value);
    if (!sent) co_return;
    ++*completed;
  }
}

TEST(Mpsc, ProducersOnManyThreadsKeepTheirOrderAndTheEndIsSeen) {
  Runtime runtime({.worker_threads = 2});
  auto [sender, receiver] = unbounded_channel<Numbered>();
  auto consumer = spawn(runtime.executor(), drain(std::move(receiver)));
  constexpr int kProducers = 4;
  constexpr int kMessages = 500;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    // Each thread works on its own copy of the sender, which goes away together with the thread's
    // closure.
    producers.emplace_back([copy = sender, p]() mutable {
      for (int i = 0; i < kMessages; ++i) ASSERT_TRUE(copy.send({p, i}).has_value());
    });
  }
  { auto last = std::move(sender); }
  // The test's own sender is already destroyed here. Once the threads have ended too, no sender is
  // left and the consumer's loop can finish; otherwise the wait below would hang.
  for (auto& producer : producers) producer.join();

  auto received = consumer.wait();
  ASSERT_TRUE(received.has_value());
  ASSERT_EQ(received->size(), static_cast<std::size_t>(kProducers * kMessages));
  // next[p] is the sequence number expected from producer p. Producers may interleave freely:
  // {0,0}, {2,0}, {0,1} passes, while {0,1} ahead of {0,0} fails because next[0] is still 0.
  std::vector<int> next(kProducers, 0);
  for (const auto& message : *received) {
    EXPECT_EQ(message.sequence, next[message.producer]++);
  }
}

TEST(Mpsc, BufferedMessagesOutliveTheSendersThenTheChannelIsClosed) {
  auto [sender, receiver] = unbounded_channel<int>();
  EXPECT_EQ(receiver.try_recv().error(), ChannelError::empty());
  ASSERT_TRUE(sender.send(1).has_value());
  ASSERT_TRUE(sender.send(2).has_value());
  { auto gone = std::move(sender); }
  // Parameters are copied into the coroutine frame, while captures would stay in the lambda
  // object. Passing the address also leaves the receiver with the test, which asks it once more
  // below.
  auto outcome = block_on([](Receiver<int>* r) -> asio::awaitable<std::vector<int>> {
    std::vector<int> got;
    while (auto message = co_await r->recv()) got.push_back(*message);
    co_return got;
  }(&receiver));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, (std::vector<int>{1, 2}));
  EXPECT_EQ(receiver.try_recv().error(), ChannelError::closed());
}

TEST(Mpsc, SendingFailsOnceTheReceiverClosesOrIsGone) {
  auto [sender, receiver] = unbounded_channel<int>();
  ASSERT_TRUE(sender.send(1).has_value());
  // Closing stops new messages but keeps the buffered one: 1 is still delivered, and only then
  // does the receiver report closed.
  receiver.close();
  EXPECT_TRUE(sender.is_closed());
  auto refused = sender.send(2);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "channel closed");
  EXPECT_EQ(receiver.try_recv().value(), 1);
  EXPECT_EQ(receiver.try_recv().error(), ChannelError::closed());

  auto [bounded, dropped] = channel<int>(1);
  { auto gone = std::move(dropped); }
  EXPECT_EQ(bounded.try_send(1).error(), ChannelError::closed());
  // On a bounded channel send() is awaitable, so there are two layers: the outer outcome tells
  // that the coroutine ran to its end, the inner one that the send was refused.
  auto outcome = block_on(bounded.send(2));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->error(), ChannelError::closed());
}

TEST(Mpsc, ABoundedChannelMakesSendersWaitForRoom) {
  Runtime runtime({.worker_threads = 2});
  auto [sender, receiver] = channel<int>(2);
  ASSERT_TRUE(sender.try_send(1).has_value());
  ASSERT_TRUE(sender.try_send(2).has_value());
  EXPECT_EQ(sender.try_send(99).error().text(), "no available capacity");

  std::atomic<int> completed = 0;
  auto producer = spawn(runtime.executor(), send_all(sender, {3, 4}, &completed));
  // 1 and 2 fill both places, so the send of 3 has to wait and nothing is counted yet.
  ASSERT_TRUE(eventually([&] { return sender.waiting_senders() == 1; }));
  EXPECT_EQ(completed.load(), 0);

  // Receiving makes room; the waiting message moves in at once, the next send waits again.
  EXPECT_EQ(receiver.try_recv().value(), 1);
  // Both conditions are polled together because the count rises before the task reaches its next
  // send. Now 2 and 3 are buffered and 4 waits.
  ASSERT_TRUE(eventually([&] { return completed == 1 && sender.waiting_senders() == 1; }));
  EXPECT_EQ(sender.try_send(99).error(), ChannelError::full());
  EXPECT_EQ(receiver.try_recv().value(), 2);
  EXPECT_EQ(receiver.try_recv().value(), 3);
  // Taking 2 let 4 in, so the producer can end without a further receive.
  ASSERT_TRUE(producer.wait().has_value());
  EXPECT_EQ(receiver.try_recv().value(), 4);
  // Empty rather than closed, because the test still holds a sender.
  EXPECT_EQ(receiver.try_recv().error(), ChannelError::empty());
}

TEST(Mpsc, WaitingSendersAreAdmittedFirstComeFirstServed) {
  Runtime runtime({.worker_threads = 2});
  auto [sender, receiver] = channel<int>(1);
  ASSERT_TRUE(sender.try_send(0).has_value());
  std::atomic<int> completed = 0;
  std::vector<JoinHandle<void>> producers;
  for (int value = 1; value <= 3; ++value) {
    producers.push_back(spawn(runtime.executor(), send_all(sender, {value}, &completed)));
    // Each task must be parked before the next is spawned. With two workers the order of arrival
    // would otherwise be up to the scheduler, and 0, 1, 2, 3 would not be certain.
    ASSERT_TRUE(eventually([&] { return sender.waiting_senders() == std::size_t(value); }));
  }
  auto received = block_on([](Receiver<int>* r) -> asio::awaitable<std::vector<int>> {
    std::vector<int> got;
    // Counts to four instead of looping to the end of the channel, which would not come while the
    // test holds its sender.
    for (int i = 0; i < 4; ++i) got.push_back((co_await r->recv()).value());
    co_return got;
  }(&receiver));
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(*received, (std::vector<int>{0, 1, 2, 3}));
  for (auto& producer : producers) EXPECT_TRUE(producer.wait().has_value());
}

TEST(Mpsc, AnAbortedSendGivesUpItsPlaceAndItsMessage) {
  Runtime runtime({.worker_threads = 2});
  auto [sender, receiver] = channel<int>(1);
  ASSERT_TRUE(sender.try_send(1).has_value());
  std::atomic<int> completed = 0;
  auto producer = spawn(runtime.executor(), send_all(sender, {2}, &completed));
  ASSERT_TRUE(eventually([&] { return sender.waiting_senders() == 1; }));
  // The abort takes the waiting send out of the queue. When 1 is then received, the free place
  // stays empty instead of being filled with 2.
  producer.abort();
  EXPECT_TRUE(producer.wait().error().is_cancelled());
  EXPECT_EQ(sender.waiting_senders(), 0U);
  EXPECT_EQ(receiver.try_recv().value(), 1);
  EXPECT_EQ(receiver.try_recv().error(), ChannelError::empty());
  EXPECT_EQ(completed.load(), 0);
}

}  // namespace
}  // namespace murmurpad::runtime
