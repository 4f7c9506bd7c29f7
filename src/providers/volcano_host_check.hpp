// The name check that runs before a Volcano Engine attempt sends anything: does the speech host
// in use resolve? The outcome is remembered for a minute, so a machine without network fails
// every attempt of that minute at once instead of waiting for connection time-outs.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <string>

#include "runtime/result.hpp"

namespace murmurpad::providers {

// Resolves "<host>:443"; the failure is the resolver's description.
using HostResolver = std::function<Result<>(const std::string& host)>;

// The system resolver (getaddrinfo) unless a test installed another; an empty resolver brings
// the system one back. Forgets the remembered outcome.
void set_volcano_host_resolver(HostResolver resolver);

// Within 60 s of the last check of the same host (on the services' clock) the remembered
// outcome answers: "DNS解析失败（缓存）。请检查网络连接。" for a failure. Otherwise resolves on the
// blocking pool: "无法解析服务器地址: <cause>。请检查网络连接或DNS设置。" when it fails.
boost::asio::awaitable<Result<>> check_host_resolves_cached(std::string host);

}  // namespace murmurpad::providers
