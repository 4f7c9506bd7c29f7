// A loopback WebSocket server for tests, standing in for a streaming service. It listens on
// 127.0.0.1 only (plain ws, or wss with the test CA's certificate), records each upgrade request
// and every frame it receives (kind, bytes, arrival time), and answers frames from a script.
//
//   WsStandIn server(ca);
//   server.on_frame([](const WsFrame& frame, std::size_t index) {
//     return frame.bytes.empty() ? std::vector{WsReply::text(R"({"finished":true})")}
//                                : std::vector<WsReply>{};
//   });
//   ... connect to server.url() + "/path" ...
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace murmurpad::testing {

class TestCa;

struct WsFrame {
  enum class Kind { text, binary, close };
  Kind kind = Kind::text;
  std::string bytes;
  std::chrono::steady_clock::time_point at;
  // The connection it came on, counted from 0 in the order they were accepted. The frames of
  // connections that overlap (a close on the old one after the start of the new) interleave.
  std::size_t connection = 0;
};

struct WsReply {
  enum class Kind { text, binary, close, close_without_code, drop };
  Kind kind = Kind::text;
  std::string bytes;
  std::uint16_t close_code = 1000;

  static WsReply text(std::string bytes) { return {Kind::text, std::move(bytes)}; }
  static WsReply binary(std::string bytes) { return {Kind::binary, std::move(bytes)}; }
  static WsReply close(std::uint16_t code = 1000, std::string reason = "") {
    return {Kind::close, std::move(reason), code};
  }
  // A close frame with no payload (no code, no reason).
  static WsReply close_without_code() { return {Kind::close_without_code, {}}; }
  // Closes the TCP connection without a closing handshake.
  static WsReply drop() { return {Kind::drop, {}}; }
};

// The answer to a plain HTTP request (one without an upgrade) on the same port.
struct WsHttpReply {
  int status = 200;
  std::string body;
};

struct WsHandshake {
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;

  std::optional<std::string> header(std::string_view name) const;
};

class WsStandIn {
 public:
  // Replies to the frame with this index (0-based, over the connection) once it arrived.
  using Responder = std::function<std::vector<WsReply>(const WsFrame& frame, std::size_t index)>;

  WsStandIn();
  explicit WsStandIn(const TestCa& ca);
  ~WsStandIn();
  WsStandIn(const WsStandIn&) = delete;
  WsStandIn& operator=(const WsStandIn&) = delete;

  // "ws://127.0.0.1:PORT" or "wss://127.0.0.1:PORT", and the same as http(s) for host tables
  // that list the https form of a WebSocket endpoint.
  std::string url() const;
  std::string http_url() const;

  void on_frame(Responder responder);
  // Answers the upgrade with this status, body and extra headers instead of 101.
  void reject_upgrade(int status, std::string body,
                      std::vector<std::pair<std::string, std::string>> headers = {});
  // Answers plain HTTP requests (a streaming service's token endpoint on the same host); they
  // are recorded in http_requests(), not in handshakes().
  void on_http(std::function<WsHttpReply(const WsHandshake& request)> responder);
  // Reads the upgrade request and never answers it.
  void stall_upgrade();
  // Stops reading (and answering) after that many frames; the connection stays open.
  void stop_reading_after(std::size_t frames);
  // Reads on from where it stopped.
  void resume_reading();
  // Connections accepted from now on get a 64 KiB receive buffer, so a stand-in that stops
  // reading soon makes the client's sends wait.
  void use_small_receive_buffer();

  std::vector<WsHandshake> handshakes() const;
  std::vector<WsHandshake> http_requests() const;
  std::vector<WsFrame> frames() const;
  std::size_t connections() const;
  bool wait_for_frames(std::size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace murmurpad::testing
