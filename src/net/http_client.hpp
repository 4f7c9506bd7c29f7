// The HTTP client: requests run on one process-wide transfer engine (a libcurl multi handle on
// its own thread) and are awaited from Asio coroutines. All clients share the engine, so
// connections, TLS sessions and HTTP/2 streams are reused across tasks and across clients.
//
//   auto result = co_await client.send(request);   // HttpResult<HttpResponse>
//   auto stream = co_await client.open(request);   // head first, then body chunks
//
// Completions run on the executor of the awaiting coroutine, never on the engine thread.
// Cancelling the awaiting operation through its cancellation slot (terminal, partial or total;
// what a timeout race or an aborted task delivers) stops the transfer at once, closes its
// connection and completes the awaiter with an error of kind `cancelled`.
//
// A PEM bundle named by MURMURPAD_EXTRA_CA_FILE is trusted in addition to the system's
// certificates by every client created after it is set.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "net/http_error.hpp"
#include "net/http_request.hpp"
#include "net/http_response.hpp"
#include "runtime/result.hpp"

namespace murmurpad::net {

namespace detail {
class CurlEngine;
struct ClientConfig;
class StreamState;
}  // namespace detail

struct HttpClientOptions {
  // Time allowed to establish the TCP connection and the TLS session.
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(30);
  // Limit for a whole request including its body, unless the request sets its own.
  std::chrono::milliseconds total_timeout = std::chrono::hours(24 * 30);
};

// A response whose body is read as it arrives (server-sent events, long downloads).
class HttpStream {
 public:
  HttpStream(HttpStream&&) noexcept;
  HttpStream& operator=(HttpStream&&) noexcept;
  // Dropping a stream before its body has ended stops the transfer and closes its connection.
  ~HttpStream();

  // Status, headers and URL of the response; `body` stays empty.
  const HttpResponse& head() const { return head_; }
  int status() const { return head_.status; }
  const HttpHeaders& headers() const { return head_.headers; }

  // The next piece of the body as it arrived from the network; nullopt once the body is
  // complete. Cancelling a read stops the whole transfer.
  boost::asio::awaitable<HttpResult<std::optional<std::string>>> next_chunk();

 private:
  friend class detail::StreamState;
  HttpStream(HttpResponse head, std::shared_ptr<detail::StreamState> state);

  HttpResponse head_;
  std::shared_ptr<detail::StreamState> state_;
};

class HttpClient {
 public:
  // Fails when the transfer engine cannot be started (the TLS back end or libcurl cannot be
  // initialised).
  static Result<HttpClient> create(HttpClientOptions options = {});

  // Sends the request and reads the whole response.
  boost::asio::awaitable<HttpResult<HttpResponse>> send(HttpRequest request) const;

  // Sends the request and completes as soon as the final response head has arrived. With
  // `error_for_status`, an error status is still read to the end and reported as an error.
  boost::asio::awaitable<HttpResult<HttpStream>> open(HttpRequest request) const;

  const HttpClientOptions& options() const;

 private:
  HttpClient(std::shared_ptr<detail::CurlEngine> engine,
             std::shared_ptr<const detail::ClientConfig> config);

  std::shared_ptr<detail::CurlEngine> engine_;
  std::shared_ptr<const detail::ClientConfig> config_;
};

}  // namespace murmurpad::net
