/*
 * Answers whether a host name resolves, from one remembered outcome or by a fresh lookup on the
 * blocking pool. The record and the replaceable resolver share one mutex, which is held only
 * around reads and writes of them, not during the lookup. Calls that miss the record together
 * therefore each resolve, and the last to finish leaves its outcome.
 */
#include "providers/volcano_host_check.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <mutex>
#include <optional>

#include "providers/service_hooks.hpp"
#include "runtime/blocking.hpp"

namespace murmurpad::providers {

namespace {

constexpr std::chrono::seconds kValidity{60};

struct HostCheckRecord {
  std::string host;
  runtime::Clock::SteadyTime checked_at;
  bool resolved = false;
};

// Holds a single record, so checking a second host displaces the first.
struct HostCheckCache {
  std::mutex mutex;
  std::optional<HostCheckRecord> last;
  HostResolver resolver;
};

HostCheckCache& cache() {
  static HostCheckCache instance;
  return instance;
}

Result<> resolve_with_system(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // `found` is allocated only on success, so the failure path has nothing to free.
  const int code = ::getaddrinfo(host.c_str(), "443", &hints, &found);
  if (code != 0) return fail(::gai_strerror(code));
  ::freeaddrinfo(found);
  return {};
}

// Built outside the coroutine: g++ 12 mishandles lambda captures written inside one.
std::function<Result<>()> resolve_job(HostResolver resolver, std::string host) {
  return [resolver = std::move(resolver), host = std::move(host)] { return resolver(host); };
}

}  // namespace

void set_volcano_host_resolver(HostResolver resolver) {
  const std::lock_guard lock(cache().mutex);
  cache().resolver = std::move(resolver);
  cache().last.reset();
}

boost::asio::awaitable<Result<>> check_host_resolves_cached(std::string host) {
  runtime::Clock& clock = services_clock();
  HostResolver resolver;
  {
    const std::lock_guard lock(cache().mutex);
    const auto& last = cache().last;
    if (last && last->host == host) {
      const auto elapsed = clock.now() - last->checked_at;
      const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
      // The age is cut to whole seconds: 59.9 s counts as 59 and still answers, 60 s resolves
      // again.
      if (whole.count() < 0 || whole < kValidity) {
        if (!last->resolved) co_return fail("DNS解析失败（缓存）。请检查网络连接。");
        co_return Result<>();
      }
    }
    resolver = cache().resolver ? cache().resolver : HostResolver(resolve_with_system);
  }
  auto resolved = co_await runtime::run_blocking(resolve_job(std::move(resolver), host));
  // A failure of the pool job and one of the resolver become the same kind of outcome, and both
  // are remembered.
  Result<> outcome = resolved ? std::move(*resolved) : fail(resolved.error());
  {
    const std::lock_guard lock(cache().mutex);
    // The minute starts when the lookup ends.
    cache().last = HostCheckRecord{host, clock.now(), outcome.has_value()};
  }
  if (!outcome) co_return fail("无法解析服务器地址: " + outcome.error() + "。请检查网络连接或DNS设置。");
  co_return Result<>();
}

}  // namespace murmurpad::providers
