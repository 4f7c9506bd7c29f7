// A mutex for tasks: it may be held across co_await (a std::mutex must not be). Waiting tasks get
// the lock in the order they asked for it; unlocking hands it straight to the next one, so a
// newcomer can never overtake them.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <memory>
#include <optional>

namespace murmurpad::runtime {

namespace asio = boost::asio;

class AsyncMutex {
  struct Core;

 public:
  // Owns the lock until destroyed or unlock()ed. Movable, so it can be returned and stored.
  class [[nodiscard]] Guard {
   public:
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&& other) noexcept;
    ~Guard() { unlock(); }
    void unlock();

   private:
    friend class AsyncMutex;
    explicit Guard(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    std::shared_ptr<Core> core_;
  };

  AsyncMutex();
  // Tasks still waiting are woken with operation_aborted.
  ~AsyncMutex();
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  // Throws operation_aborted when the waiting task is cancelled (it then holds nothing).
  asio::awaitable<Guard> lock();
  std::optional<Guard> try_lock();
  // Tasks waiting for the lock now, for diagnostics and tests.
  std::size_t waiters() const;

 private:
  static asio::awaitable<Guard> acquire(std::shared_ptr<Core> core);
  std::shared_ptr<Core> core_;
};

}  // namespace murmurpad::runtime
