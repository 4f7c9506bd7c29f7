// A reader-writer lock for tasks: any number of readers or one writer, held across co_await if
// need be. Requests are granted in the order they were made: a reader that asks after a waiting
// writer waits for that writer, so writers are never starved.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <memory>
#include <optional>

namespace murmurpad::runtime {

namespace asio = boost::asio;

class AsyncRwLock {
  struct Core;

 public:
  // Owns one share of the lock (read or write) until destroyed or unlock()ed.
  class [[nodiscard]] Guard {
   public:
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&& other) noexcept;
    ~Guard() { unlock(); }
    void unlock();

   private:
    friend class AsyncRwLock;
    Guard(std::shared_ptr<Core> core, bool exclusive)
        : core_(std::move(core)), exclusive_(exclusive) {}
    std::shared_ptr<Core> core_;
    bool exclusive_;
  };

  AsyncRwLock();
  // Tasks still waiting are woken with operation_aborted.
  ~AsyncRwLock();
  AsyncRwLock(const AsyncRwLock&) = delete;
  AsyncRwLock& operator=(const AsyncRwLock&) = delete;

  // Both throw operation_aborted when the waiting task is cancelled (it then holds nothing).
  asio::awaitable<Guard> read();
  asio::awaitable<Guard> write();
  std::optional<Guard> try_read();
  std::optional<Guard> try_write();
  // Tasks waiting now, for diagnostics and tests.
  std::size_t waiters() const;

 private:
  static asio::awaitable<Guard> acquire(std::shared_ptr<Core> core, bool exclusive);
  std::shared_ptr<Core> core_;
};

}  // namespace murmurpad::runtime
