// Multi-producer, single-consumer channels. Messages arrive in the order they were sent.
//
// unbounded_channel<T>() never makes a sender wait. channel<T>(capacity) holds at most `capacity`
// messages: send() waits for room, and waiting senders are admitted first come, first served.
// Senders are copyable; when the last one is gone, the receiver gets the messages still buffered
// and then "closed". When the receiver closes or is dropped, sends fail with "closed".
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/channel_error.hpp"
#include "runtime/panic.hpp"
#include "runtime/sender_handle.hpp"
#include "runtime/wait_queue.hpp"

namespace murmurpad::runtime {

namespace asio = boost::asio;

namespace detail {

// A bounded send waiting for room; the receiver moves its value into the buffer when admitting it.
template <class T>
struct SendWaiter final : Waiter {
  explicit SendWaiter(T message) : value(std::move(message)) {}
  std::optional<T> value;
  bool accepted = false;
};

template <class T>
struct MpscCore {
  explicit MpscCore(std::size_t bound) : capacity(bound) {}

  std::mutex mutex;
  WaitQueue receiving{mutex};
  WaitQueue sending{mutex};
  std::deque<T> buffer;
  const std::size_t capacity;  // 0 for unbounded
  std::size_t senders = 1;
  bool closed = false;  // by the receiver

  // All of these run with the mutex held.
  bool has_room() const { return capacity == 0 || buffer.size() < capacity; }

  void push(T value) {
    buffer.push_back(std::move(value));
    receiving.wake_all();
  }

  // The oldest message; a waiting sender takes the room it frees.
  std::optional<T> pop() {
    if (buffer.empty()) return std::nullopt;
    std::optional<T> value(std::move(buffer.front()));
    buffer.pop_front();
    if (auto waiter = std::static_pointer_cast<SendWaiter<T>>(sending.front())) {
      buffer.push_back(std::move(*waiter->value));
      waiter->accepted = true;
      sending.wake(waiter);
    }
    return value;
  }

  bool ended() const { return closed || senders == 0; }
};

template <class T>
class SenderBase : public SenderHandle<MpscCore<T>> {
 public:
  using SenderHandle<MpscCore<T>>::SenderHandle;

  // Whether the receiver has closed the channel or is gone.
  bool is_closed() const {
    std::lock_guard lock(this->core_->mutex);
    return this->core_->closed;
  }

  // Senders waiting for room now, for diagnostics and tests.
  std::size_t waiting_senders() const {
    std::lock_guard lock(this->core_->mutex);
    return this->core_->sending.size();
  }
};

}  // namespace detail

template <class T>
class UnboundedSender : public detail::SenderBase<T> {
 public:
  using detail::SenderBase<T>::SenderBase;

  // Queues the message; "closed" when the receiver is gone (the message is then dropped).
  ChannelResult<void> send(T value) {
    std::lock_guard lock(this->core_->mutex);
    if (this->core_->closed) return std::unexpected(ChannelError::closed());
    this->core_->push(std::move(value));
    return {};
  }
};

template <class T>
class Sender : public detail::SenderBase<T> {
 public:
  using detail::SenderBase<T>::SenderBase;

  // Waits for room, then queues the message; "closed" when the receiver is gone. Throws
  // operation_aborted when the waiting task is cancelled (the message is then dropped).
  asio::awaitable<ChannelResult<void>> send(T value) {
    return send_to(this->core_, std::move(value));
  }

  // "full" when there is no room now, "closed" when the receiver is gone.
  ChannelResult<void> try_send(T value) {
    std::lock_guard lock(this->core_->mutex);
    if (this->core_->closed) return std::unexpected(ChannelError::closed());
    // Senders already waiting come first.
    if (!this->core_->sending.empty() || !this->core_->has_room()) {
      return std::unexpected(ChannelError::full());
    }
    this->core_->push(std::move(value));
    return {};
  }

 private:
  static asio::awaitable<ChannelResult<void>> send_to(std::shared_ptr<detail::MpscCore<T>> core,
                                                      T value) {
    auto waiter = std::make_shared<detail::SendWaiter<T>>(std::move(value));
    std::optional<ChannelResult<void>> outcome;
    auto attempt = [&] {
      if (core->closed) {
        outcome = std::unexpected(ChannelError::closed());
      } else if (core->sending.empty() && core->has_room()) {
        core->push(std::move(*waiter->value));
        outcome.emplace();
      }
      return outcome.has_value();
    };
    {
      std::lock_guard lock(core->mutex);
      if (attempt()) co_return *outcome;
    }
    co_await detail::park(std::shared_ptr<detail::WaitQueue>(core, &core->sending), waiter,
                          attempt);
    if (outcome) co_return *outcome;
    std::lock_guard lock(core->mutex);
    // Woken either by admission or because the receiver closed the channel.
    if (waiter->accepted) co_return ChannelResult<void>();
    co_return std::unexpected(ChannelError::closed());
  }
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::MpscCore<T>> core) : core_(std::move(core)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      release();
      core_ = std::move(other.core_);
    }
    return *this;
  }
  ~Receiver() { release(); }

  // The next message, or "closed" once every sender is gone (or close() was called) and the
  // buffer is drained. Throws operation_aborted when the waiting task is cancelled.
  asio::awaitable<ChannelResult<T>> recv() { return receive(core_); }

  // "empty" when nothing is buffered yet, "closed" as for recv().
  ChannelResult<T> try_recv() {
    std::lock_guard lock(core_->mutex);
    if (auto value = core_->pop()) return std::move(*value);
    return std::unexpected(core_->ended() ? ChannelError::closed() : ChannelError::empty());
  }

  // Refuses further sends; buffered messages can still be received.
  void close() {
    std::lock_guard lock(core_->mutex);
    close_locked();
  }

 private:
  void close_locked() {
    core_->closed = true;
    core_->sending.wake_all();
  }

  static asio::awaitable<ChannelResult<T>> receive(std::shared_ptr<detail::MpscCore<T>> core) {
    std::optional<ChannelResult<T>> outcome;
    auto attempt = [&] {
      if (auto value = core->pop()) {
        outcome.emplace(std::move(*value));
      } else if (core->ended()) {
        outcome.emplace(std::unexpected(ChannelError::closed()));
      }
      return outcome.has_value();
    };
    co_await detail::retry_until(std::shared_ptr<detail::WaitQueue>(core, &core->receiving),
                                 attempt);
    co_return std::move(*outcome);
  }

  void release() {
    if (!core_) return;
    std::deque<T> dropped;  // destroyed after the lock is released
    std::lock_guard lock(core_->mutex);
    close_locked();
    dropped.swap(core_->buffer);
  }

  std::shared_ptr<detail::MpscCore<T>> core_;
};

template <class T>
std::pair<UnboundedSender<T>, Receiver<T>> unbounded_channel() {
  auto core = std::make_shared<detail::MpscCore<T>>(0);
  return {UnboundedSender<T>(core), Receiver<T>(core)};
}

// `capacity` must be positive.
template <class T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity) {
  if (capacity == 0) panic("a bounded channel needs a capacity of at least 1");
  auto core = std::make_shared<detail::MpscCore<T>>(capacity);
  return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace murmurpad::runtime
