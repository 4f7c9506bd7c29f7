// The sending side's share of a channel, common to the multi-producer and broadcast channels.
// Copies count as senders; when the last one goes, waiting receivers are woken to see the end.
// `Core` has `mutex`, a `senders` count (1 for the first handle) and a `receiving` WaitQueue.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace murmurpad::runtime::detail {

template <class Core>
class SenderHandle {
 public:
  explicit SenderHandle(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  SenderHandle(const SenderHandle& other) : core_(other.core_) { attach(); }
  SenderHandle(SenderHandle&&) noexcept = default;
  SenderHandle& operator=(const SenderHandle& other) {
    if (this != &other) {
      release();
      core_ = other.core_;
      attach();
    }
    return *this;
  }
  SenderHandle& operator=(SenderHandle&& other) noexcept {
    if (this != &other) {
      release();
      core_ = std::move(other.core_);
    }
    return *this;
  }
  ~SenderHandle() { release(); }

 protected:
  std::shared_ptr<Core> core_;

 private:
  void attach() {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    ++core_->senders;
  }
  void release() {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    if (--core_->senders == 0) core_->receiving.wake_all();
  }
};

}  // namespace murmurpad::runtime::detail
