// with_timeout(limit, task): the task's value, or Elapsed when `limit` passes first. The task
// and a timer race (awaitable operators); the loser is cancelled through its cancellation slot
// and awaited, so a task that ignores cancellation delays the answer until it ends. An exception
// from the task propagates. The Clock overload lets tests drive the timer with a FakeClock.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "runtime/clock.hpp"

namespace murmurpad::runtime {

namespace asio = boost::asio;

struct Elapsed {
  std::string_view text() const { return "deadline has elapsed"; }
  bool operator==(const Elapsed&) const = default;
};

template <class T>
using Timed = std::expected<T, Elapsed>;

namespace detail {

// True when `body` finished first; false when the deadline did (`body` was cancelled). A null
// clock means a real steady_timer.
asio::awaitable<bool> finished_before_deadline(Clock* clock, Clock::Duration limit,
                                               asio::awaitable<void> body);

// `out` lives in the awaiting frame, which outlives the race.
template <class T>
asio::awaitable<void> keep_value(std::optional<T>* out, asio::awaitable<T> task) {
  out->emplace(co_await std::move(task));
}

template <class T>
asio::awaitable<Timed<T>> race(Clock* clock, Clock::Duration limit, asio::awaitable<T> task) {
  // Each co_await stands in a statement of its own: g++ 12 miscompiles some co_await inside
  // conditions.
  if constexpr (std::is_void_v<T>) {
    const bool finished = co_await finished_before_deadline(clock, limit, std::move(task));
    if (!finished) co_return std::unexpected(Elapsed{});
    co_return Timed<void>();
  } else {
    std::optional<T> value;
    const bool finished =
        co_await finished_before_deadline(clock, limit, keep_value(&value, std::move(task)));
    if (!finished) co_return std::unexpected(Elapsed{});
    co_return std::move(*value);
  }
}

}  // namespace detail

template <class T>
asio::awaitable<Timed<T>> with_timeout(Clock::Duration limit, asio::awaitable<T> task) {
  return detail::race(nullptr, limit, std::move(task));
}

// The clock must outlive the wait.
template <class T>
asio::awaitable<Timed<T>> with_timeout(Clock& clock, Clock::Duration limit,
                                       asio::awaitable<T> task) {
  return detail::race(&clock, limit, std::move(task));
}

}  // namespace murmurpad::runtime
