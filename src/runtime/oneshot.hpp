// A one-shot channel: one value from one sender to one receiver. The receiver learns "closed"
// when the sender is dropped without sending; the sender learns "closed" when the receiver is gone.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/channel_error.hpp"
#include "runtime/wait_queue.hpp"

namespace murmurpad::runtime {

namespace asio = boost::asio;

namespace detail {

template <class T>
struct OneshotCore {
  std::mutex mutex;
  WaitQueue receiving{mutex};
  std::optional<T> value;
  bool sender_alive = true;
  bool receiver_alive = true;
};

}  // namespace detail

template <class T>
class OneshotSender {
 public:
  explicit OneshotSender(std::shared_ptr<detail::OneshotCore<T>> core) : core_(std::move(core)) {}
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&& other) noexcept {
    if (this != &other) {
      release();
      core_ = std::move(other.core_);
    }
    return *this;
  }
  ~OneshotSender() { release(); }

  // Hands the value over; "closed" when the receiver is gone or a value was already sent (the
  // value is then dropped).
  ChannelResult<void> send(T value) {
    if (!core_) return std::unexpected(ChannelError::closed());
    auto core = std::move(core_);
    std::lock_guard lock(core->mutex);
    core->sender_alive = false;
    const bool delivered = core->receiver_alive;
    if (delivered) core->value.emplace(std::move(value));
    core->receiving.wake_all();
    if (!delivered) return std::unexpected(ChannelError::closed());
    return {};
  }

  bool is_closed() const {
    if (!core_) return true;
    std::lock_guard lock(core_->mutex);
    return !core_->receiver_alive;
  }

 private:
  void release() {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    core_->sender_alive = false;
    core_->receiving.wake_all();
  }
  std::shared_ptr<detail::OneshotCore<T>> core_;
};

template <class T>
class OneshotReceiver {
 public:
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotCore<T>> core) : core_(std::move(core)) {}
  OneshotReceiver(OneshotReceiver&&) noexcept = default;
  OneshotReceiver& operator=(OneshotReceiver&& other) noexcept {
    if (this != &other) {
      release();
      core_ = std::move(other.core_);
    }
    return *this;
  }
  ~OneshotReceiver() { release(); }

  // The value, or "closed" when the sender is gone without sending (or it was received before).
  // Throws operation_aborted when the waiting task is cancelled; the value stays receivable.
  asio::awaitable<ChannelResult<T>> recv() { return receive(core_); }

  // "empty" while the sender may still send.
  ChannelResult<T> try_recv() {
    std::lock_guard lock(core_->mutex);
    return take_locked(*core_, ChannelError::empty());
  }

 private:
  static ChannelResult<T> take_locked(detail::OneshotCore<T>& core, ChannelError pending) {
    if (core.value) {
      ChannelResult<T> result(std::move(*core.value));
      core.value.reset();
      return result;
    }
    return std::unexpected(core.sender_alive ? pending : ChannelError::closed());
  }

  static asio::awaitable<ChannelResult<T>> receive(std::shared_ptr<detail::OneshotCore<T>> core) {
    auto settled = [&core] { return core->value.has_value() || !core->sender_alive; };
    co_await detail::park(std::shared_ptr<detail::WaitQueue>(core, &core->receiving),
                          std::make_shared<detail::Waiter>(), settled);
    std::lock_guard lock(core->mutex);
    co_return take_locked(*core, ChannelError::closed());
  }

  void release() {
    if (!core_) return;
    std::optional<T> dropped;
    {
      std::lock_guard lock(core_->mutex);
      core_->receiver_alive = false;
      dropped.swap(core_->value);
    }
  }
  std::shared_ptr<detail::OneshotCore<T>> core_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot() {
  auto core = std::make_shared<detail::OneshotCore<T>>();
  return {OneshotSender<T>(core), OneshotReceiver<T>(core)};
}

}  // namespace murmurpad::runtime
