/*
 * Races one HTTP operation against a loop that polls the caller's check. The three public
 * functions start the client's or stream's awaitable and pass it to race, which returns either its
 * result or the stop that until_stopped gave.
 */
#include "net/watched_wait.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "runtime/clock.hpp"

namespace murmurpad::net {

namespace {

namespace asio = boost::asio;

asio::awaitable<WaitStop> until_stopped(StopCheck check) {
  for (;;) {
    // The sleep comes first, so work that finishes within the first interval is never checked.
    co_await runtime::sleep_for(kWatchInterval);
    // Calling an empty std::function would throw; without a check the loop just sleeps on and the
    // work decides the race.
    if (!check) continue;
    std::optional<WaitStop> stop = check();
    if (stop) co_return std::move(*stop);
  }
}

// The work, unless the watch stops first; the loser is cancelled (a transfer is dropped).
template <class T>
asio::awaitable<std::expected<T, WaitStop>> race(asio::awaitable<T> work, StopCheck check) {
  using namespace asio::experimental::awaitable_operators;
  auto watch = until_stopped(std::move(check));
  auto winner = co_await (std::move(work) || std::move(watch));
  // The index follows the operand order of ||: 0 is the work, 1 the watch.
  if (winner.index() == 1) co_return std::unexpected(std::move(std::get<1>(winner)));
  co_return std::move(std::get<0>(winner));
}

}  // namespace

asio::awaitable<std::expected<HttpResult<HttpResponse>, WaitStop>> send_watched(
    const HttpClient& client, HttpRequest request, StopCheck check) {
  return race(client.send(std::move(request)), std::move(check));
}

asio::awaitable<std::expected<HttpResult<HttpStream>, WaitStop>> open_watched(
    const HttpClient& client, HttpRequest request, StopCheck check) {
  return race(client.open(std::move(request)), std::move(check));
}

asio::awaitable<std::expected<HttpResult<std::optional<std::string>>, WaitStop>>
next_chunk_watched(HttpStream& stream, StopCheck check) {
  return race(stream.next_chunk(), std::move(check));
}

}  // namespace murmurpad::net
