// A broadcast channel: every receiver gets every message sent after it subscribed, in order.
//
// The channel keeps the last `capacity` messages. A receiver that falls further behind gets
// "lagged by n" once (n = the messages it lost) and then continues with the oldest message still
// kept. Sending with no receiver fails with "closed" and keeps nothing. When the last sender is
// gone, receivers get what is still kept for them and then "closed".
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "runtime/channel_error.hpp"
#include "runtime/panic.hpp"
#include "runtime/sender_handle.hpp"
#include "runtime/wait_queue.hpp"

namespace murmurpad::runtime {

namespace asio = boost::asio;

namespace detail {

template <class T>
struct BroadcastCore {
  explicit BroadcastCore(std::size_t capacity) : ring(capacity) {}

  std::mutex mutex;
  WaitQueue receiving{mutex};
  std::vector<std::optional<T>> ring;  // message n lives at n % capacity
  std::uint64_t next_message = 0;      // number of the next message to be sent
  std::size_t senders = 1;
  std::size_t receivers = 0;

  // With the mutex held: the message numbered `*position` for a receiver, "lagged" when it is no
  // longer kept, "closed" after the last sender, or nothing while the receiver must wait.
  std::optional<ChannelResult<T>> take(std::uint64_t* position) {
    const std::uint64_t capacity = ring.size();
    const std::uint64_t oldest = next_message > capacity ? next_message - capacity : 0;
    if (*position < oldest) {
      const std::uint64_t skipped = oldest - *position;
      *position = oldest;
      return std::unexpected(ChannelError::lagged(skipped));
    }
    if (*position < next_message) {
      return ChannelResult<T>(*ring[(*position)++ % capacity]);
    }
    if (senders == 0) return std::unexpected(ChannelError::closed());
    return std::nullopt;
  }
};

}  // namespace detail

template <class T>
class BroadcastReceiver {
 public:
  BroadcastReceiver(BroadcastReceiver&& other) noexcept
      : core_(std::move(other.core_)), position_(other.position_) {}
  BroadcastReceiver& operator=(BroadcastReceiver&& other) noexcept {
    if (this != &other) {
      release();
      core_ = std::move(other.core_);
      position_ = other.position_;
    }
    return *this;
  }
  ~BroadcastReceiver() { release(); }

  // The next message, "lagged by n", or "closed". Throws operation_aborted when the waiting task
  // is cancelled. The receiver must outlive the call.
  asio::awaitable<ChannelResult<T>> recv() {
    auto core = core_;
    std::optional<ChannelResult<T>> outcome;
    auto attempt = [&] {
      outcome = core->take(&position_);
      return outcome.has_value();
    };
    co_await detail::retry_until(std::shared_ptr<detail::WaitQueue>(core, &core->receiving),
                                 attempt);
    co_return std::move(*outcome);
  }

  // As recv(), with "empty" instead of waiting.
  ChannelResult<T> try_recv() {
    std::lock_guard lock(core_->mutex);
    if (auto outcome = core_->take(&position_)) return std::move(*outcome);
    return std::unexpected(ChannelError::empty());
  }

  // A new receiver of the same channel that starts with the next message sent.
  BroadcastReceiver resubscribe() const { return BroadcastReceiver(core_); }

 private:
  template <class>
  friend class BroadcastSender;

  explicit BroadcastReceiver(std::shared_ptr<detail::BroadcastCore<T>> core)
      : core_(std::move(core)) {
    std::lock_guard lock(core_->mutex);
    ++core_->receivers;
    position_ = core_->next_message;
  }

  void release() {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    --core_->receivers;
  }

  std::shared_ptr<detail::BroadcastCore<T>> core_;
  std::uint64_t position_ = 0;
};

template <class T>
class BroadcastSender : public detail::SenderHandle<detail::BroadcastCore<T>> {
 public:
  using detail::SenderHandle<detail::BroadcastCore<T>>::SenderHandle;

  // Keeps the message for every current receiver and answers how many there are; "closed" when
  // there is none (the message is dropped).
  ChannelResult<std::size_t> send(T value) {
    auto& core = *this->core_;
    std::optional<T> overwritten;  // destroyed after the lock is released
    std::lock_guard lock(core.mutex);
    if (core.receivers == 0) return std::unexpected(ChannelError::closed());
    auto& slot = core.ring[core.next_message++ % core.ring.size()];
    overwritten.swap(slot);
    slot.emplace(std::move(value));
    core.receiving.wake_all();
    return core.receivers;
  }

  // A receiver that gets every message sent from now on.
  BroadcastReceiver<T> subscribe() const { return BroadcastReceiver<T>(this->core_); }

  std::size_t receiver_count() const {
    std::lock_guard lock(this->core_->mutex);
    return this->core_->receivers;
  }
};

// `capacity` must be positive.
template <class T>
std::pair<BroadcastSender<T>, BroadcastReceiver<T>> broadcast(std::size_t capacity) {
  if (capacity == 0) panic("a broadcast channel needs a capacity of at least 1");
  BroadcastSender<T> sender(std::make_shared<detail::BroadcastCore<T>>(capacity));
  auto receiver = sender.subscribe();
  return {std::move(sender), std::move(receiver)};
}

}  // namespace murmurpad::runtime
