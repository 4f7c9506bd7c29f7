#include "providers/retry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <random>

#include "log/log.hpp"
#include "providers/log_targets.hpp"
#include "providers/log_text.hpp"

namespace murmurpad::providers {

namespace {

constexpr std::array<std::string_view, 6> kRetryWords = {"网络", "连接",  "超时",
                                                         "服务器", "暂时", "50000"};

}  // namespace

RandomUnit default_random_unit() {
  return [] {
    static std::mutex mutex;
    static std::mt19937_64 engine{std::random_device{}()};
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const std::lock_guard lock(mutex);
    return unit(engine);
  };
}

bool is_retryable_error_message(std::string_view text) {
  return std::ranges::any_of(
      kRetryWords, [text](std::string_view word) { return text.find(word) != text.npos; });
}

RetryPolicy volcano_retry_policy() {
  RetryPolicy policy;
  policy.name = "VOLCANO ENGINE";
  policy.max_attempts = 3;
  policy.initial_delay = std::chrono::nanoseconds(0);
  policy.max_delay = std::chrono::nanoseconds(0);
  policy.factor = 2.0;
  policy.attempt_base = 1;
  return policy;
}

namespace detail {

std::chrono::nanoseconds spread_delay(std::chrono::nanoseconds delay, double jitter,
                                      const RandomUnit& random) {
  if (jitter <= 0.0 || delay.count() <= 0) return delay;
  const double draw = random ? random() : default_random_unit()();
  const double scale = 1.0 - jitter + 2.0 * jitter * draw;
  return std::chrono::nanoseconds(
      static_cast<std::int64_t>(static_cast<double>(delay.count()) * scale));
}

std::chrono::nanoseconds next_delay(const RetryPolicy& policy, std::chrono::nanoseconds delay) {
  const double grown = static_cast<double>(delay.count()) * policy.factor;
  const double cap = static_cast<double>(policy.max_delay.count());
  return std::chrono::nanoseconds(static_cast<std::int64_t>(std::min(grown, cap)));
}

void log_retry(const RetryPolicy& policy, std::uint32_t attempt, std::chrono::nanoseconds wait,
               std::string_view error) {
  log::info(kApiTarget, fmt::format("⏳ [{}] Attempt {} failed, retrying in {}: {}", policy.name,
                                    attempt + policy.attempt_base, duration_text(wait),
                                    truncate_for_log(error)));
}

}  // namespace detail

}  // namespace murmurpad::providers
