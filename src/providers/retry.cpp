/*
 * Decides by message text whether a provider error is worth another attempt, and supplies the
 * Volcano Engine retry settings.
 */
#include "providers/retry.hpp"

#include <algorithm>
#include <array>

namespace murmurpad::providers {

namespace {

constexpr std::array<std::string_view, 6> kRetryWords = {"网络", "连接",  "超时",
                                                         "服务器", "暂时", "50000"};

}  // namespace

// One matching word is enough, wherever it stands: "code 50000" matches. An empty text gives
// false.
bool is_retryable_error_message(std::string_view text) {
  return std::ranges::any_of(
      kRetryWords, [text](std::string_view word) { return text.find(word) != text.npos; });
}

RetryPolicy volcano_retry_policy() {
  RetryPolicy policy;
  policy.name = "VOLCANO ENGINE";
  policy.max_attempts = 3;
  // With both delays at zero, the growth factor has nothing to multiply.
  policy.initial_delay = std::chrono::nanoseconds(0);
  policy.max_delay = std::chrono::nanoseconds(0);
  policy.factor = 2.0;
  policy.attempt_base = 1;
  return policy;
}

}  // namespace murmurpad::providers
