// A WebSocket client for the streaming speech services: ws:// (to this machine only) and wss://
// with the system's certificates plus MURMURPAD_EXTRA_CA_FILE, host name checked, no
// compression. A connection is a cheap handle: copies share one socket, so one task can read
// while another writes (one reader and one writer at a time). Every socket operation runs on the
// connection's strand.
//
//   auto ws = co_await WebSocketConnection::connect("wss://host/path", headers);
//   co_await ws->send_text(config);
//   auto message = co_await ws->receive();   // nullopt: the stream ended
//
// The connection is closed when the last handle goes.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "net/http_headers.hpp"
#include "runtime/clock.hpp"

namespace murmurpad::net {

// The answer to an upgrade request: the 101 that switched protocols, or the refusal.
struct WebSocketHandshakeResponse {
  int status = 0;
  HttpHeaders headers{};
  std::string body{};
};

struct WebSocketError {
  // What happened, naming the URL without its query: "connection failed (wss://host/path): ...".
  std::string message{};
  // Set when the server answered the upgrade with another status than 101.
  std::optional<WebSocketHandshakeResponse> response{};
  bool timed_out = false;
};

template <class T>
using WebSocketResult = std::expected<T, WebSocketError>;

enum class WebSocketMessageKind { text, binary, close };

struct WebSocketMessage {
  WebSocketMessageKind kind = WebSocketMessageKind::text;
  std::string data{};
  // For close messages: the code and reason the peer sent (no code when its frame had none).
  std::optional<std::uint16_t> close_code{};
  std::string close_reason{};
};

struct WebSocketOptions {
  WebSocketOptions() = default;
  // Connecting, TLS and the upgrade together.
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // The closing handshake; the socket is dropped when it runs out.
  std::chrono::milliseconds close_timeout{std::chrono::seconds(5)};
  // The clock of both limits; the real clock when null. Must outlive the connection.
  runtime::Clock* clock = nullptr;
};

class WebSocketConnection {
 public:
  // Opens the connection and upgrades it, sending `headers` with the upgrade request. ws:// to
  // another host than this machine is refused before any lookup.
  static boost::asio::awaitable<WebSocketResult<WebSocketConnection>> connect(
      std::string url, HttpHeaders headers, WebSocketOptions options = {});

  // Each completes once the message is handed to the socket. After close() began or the peer's
  // close was read:
  // "Sending after closing is not allowed".
  boost::asio::awaitable<WebSocketResult<void>> send_text(std::string text) const;
  boost::asio::awaitable<WebSocketResult<void>> send_binary(std::string bytes) const;

  // The next message: text, binary, or the peer's close (after which the stream has ended);
  // nullopt when the stream ended without a close frame or after the close was read.
  boost::asio::awaitable<WebSocketResult<std::optional<WebSocketMessage>>> receive() const;

  // The 101 response that switched this connection to the WebSocket protocol.
  const WebSocketHandshakeResponse& handshake_response() const;

  // The closing handshake with code 1000, bounded by the close timeout.
  boost::asio::awaitable<WebSocketResult<void>> close() const;
  // The same with a close frame that carries no status code.
  boost::asio::awaitable<WebSocketResult<void>> close_without_code() const;

  struct Shared;

 private:
  explicit WebSocketConnection(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

}  // namespace murmurpad::net
