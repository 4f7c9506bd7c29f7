/*
 * Supplies the arithmetic and the log line behind retry_with_backoff. After a passing failure the
 * loop spreads the current delay, checks the budget with that spread wait, grows the delay, logs
 * and sleeps. Growth starts from the unspread delay, so jitter does not build up from one attempt
 * to the next.
 */
#include "net/retry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <random>

#include "log/log.hpp"
#include "net/log_text.hpp"

namespace murmurpad::net {

RandomUnit default_random_unit() {
  return [] {
    static std::mutex mutex;
    static std::mt19937_64 engine{std::random_device{}()};
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // The engine is shared by all callers and changes with each draw, so draws must not overlap.
    const std::lock_guard lock(mutex);
    return unit(engine);
  };
}

namespace detail {

std::chrono::nanoseconds spread_delay(std::chrono::nanoseconds delay, double jitter,
                                      const RandomUnit& random) {
  if (jitter <= 0.0 || delay.count() <= 0) return delay;
  const double draw = random ? random() : default_random_unit()();
  // Maps a draw from [0, 1) onto [1 - jitter, 1 + jitter): with jitter 0.5, a draw of 0 gives 0.5
  // and a draw of 0.75 gives 1.25.
  const double scale = 1.0 - jitter + 2.0 * jitter * draw;
  return std::chrono::nanoseconds(
      static_cast<std::int64_t>(static_cast<double>(delay.count()) * scale));
}

std::chrono::nanoseconds next_delay(const RetryPolicy& policy, std::chrono::nanoseconds delay) {
  const double grown = static_cast<double>(delay.count()) * policy.factor;
  const double cap = static_cast<double>(policy.max_delay.count());
  // The cap applies while the value is still a double, before it is narrowed to an integer: 2 s
  // with factor 2 and a 3 s cap gives 3 s.
  return std::chrono::nanoseconds(static_cast<std::int64_t>(std::min(grown, cap)));
}

void log_retry(const RetryPolicy& policy, std::uint32_t attempt, std::chrono::nanoseconds wait,
               std::string_view error) {
  const std::string wait_text =
      policy.wait_form == WaitForm::WholeMilliseconds
          ? fmt::format("{}ms", std::chrono::duration_cast<std::chrono::milliseconds>(wait).count())
          : duration_text(wait);
  log::info(policy.log_target,
            fmt::format("⏳ [{}] Attempt {} failed, retrying in {}: {}", policy.name,
                        attempt + policy.attempt_base, wait_text, truncate_for_log(error)));
}

bool within_budget(const RetryPolicy& policy, std::chrono::nanoseconds elapsed,
                   std::chrono::nanoseconds wait) {
  if (!policy.budget) return true;
  return elapsed <= *policy.budget && elapsed + wait <= *policy.budget;
}

}  // namespace detail

}  // namespace murmurpad::net
