// Running a request as a sequence of attempts: a failure that the caller's rule calls passing is
// tried again after a growing wait, any other failure ends the sequence at once.
//
//   auto text = co_await retry_with_backoff<std::string, std::string>(
//       policy, retry_rule, describe, attempt, clock);
//
// The attempt operation gets its 0-based index and builds its own request from it, so every
// attempt starts from fresh inputs. The result is the last attempt's outcome, unchanged.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/clock.hpp"

namespace murmurpad::net {

// How the retry line writes the wait: "2.00s" / "612.35ms", or whole milliseconds ("500ms").
enum class WaitForm : std::uint8_t { Decimal, WholeMilliseconds };

struct RetryPolicy {
  // Shown in the retry line: "⏳ [<name>] Attempt ...".
  std::string name;
  std::uint32_t max_attempts = 3;
  std::chrono::nanoseconds initial_delay{0};
  std::chrono::nanoseconds max_delay{0};
  double factor = 2.0;
  // Each wait is spread uniformly within ±jitter of itself (0.5 for ±50 %); 0 for exact waits.
  double jitter = 0.0;
  // The number the retry line gives the first attempt (1 when it counts from one).
  std::uint32_t attempt_base = 1;
  // When set, no further attempt starts once the time since the first attempt began, plus the
  // next wait, would pass it.
  std::optional<std::chrono::nanoseconds> budget{};
  WaitForm wait_form = WaitForm::Decimal;
  std::string log_target = "murmurpad_speech::modules::api";
};

// A uniform draw from [0, 1); tests script it.
using RandomUnit = std::function<double()>;

// The draws of the standard random engine, seeded once per process.
RandomUnit default_random_unit();

namespace detail {

// The wait before the next attempt, with the spread applied.
std::chrono::nanoseconds spread_delay(std::chrono::nanoseconds delay, double jitter,
                                      const RandomUnit& random);
// The following delay: doubled (by the factor) and capped.
std::chrono::nanoseconds next_delay(const RetryPolicy& policy, std::chrono::nanoseconds delay);
// "⏳ [<name>] Attempt <n> failed, retrying in <wait>: <error cut for the log>".
void log_retry(const RetryPolicy& policy, std::uint32_t attempt, std::chrono::nanoseconds wait,
               std::string_view error);
// Whether the policy's budget still allows a wait of `wait` after `elapsed`.
bool within_budget(const RetryPolicy& policy, std::chrono::nanoseconds elapsed,
                   std::chrono::nanoseconds wait);

}  // namespace detail

template <class T, class E>
boost::asio::awaitable<std::expected<T, E>> retry_with_backoff(
    RetryPolicy policy, std::function<bool(const E&)> retryable,
    std::function<std::string(const E&)> describe,
    std::function<boost::asio::awaitable<std::expected<T, E>>(std::uint32_t attempt)> attempt,
    runtime::Clock& clock, RandomUnit random = {}) {
  std::chrono::nanoseconds delay = policy.initial_delay;
  std::uint32_t retries = 0;
  const runtime::Clock::SteadyTime start = clock.now();
  for (std::uint32_t index = 0;; ++index) {
    std::expected<T, E> outcome = co_await attempt(index);
    if (outcome) co_return outcome;
    const bool again = retryable(outcome.error());
    if (!again || retries + 1 >= policy.max_attempts) co_return outcome;
    const std::chrono::nanoseconds wait = detail::spread_delay(delay, policy.jitter, random);
    if (!detail::within_budget(policy, clock.now() - start, wait)) co_return outcome;
    delay = detail::next_delay(policy, delay);
    ++retries;
    detail::log_retry(policy, index, wait, describe(outcome.error()));
    co_await clock.sleep_for(wait);
  }
}

}  // namespace murmurpad::net
