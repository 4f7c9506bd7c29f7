// The retry routine under the names the provider clients use, and the providers' own rules.
#pragma once

#include <string_view>

#include "net/retry.hpp"

namespace murmurpad::providers {

using net::default_random_unit;
using net::RandomUnit;
using net::retry_with_backoff;
using net::RetryPolicy;

// True when the text holds one of "网络", "连接", "超时", "服务器", "暂时" or "50000" (plain,
// case-sensitive substrings).
bool is_retryable_error_message(std::string_view text);

// Volcano Engine: three attempts, no wait between them.
RetryPolicy volcano_retry_policy();

}  // namespace murmurpad::providers
