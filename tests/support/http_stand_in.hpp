// A loopback HTTP or HTTPS server for tests, standing in for a remote service. It listens on
// 127.0.0.1 only, answers from replies scripted per method and path, records every request it
// receives, and counts the TCP connections it accepts and sees closed.
//
//   HttpStandIn server;                                   // or HttpStandIn server(test_ca);
//   server.on("POST", "/v1/items", StandInReply::json(R"({"id":1})"));
//   ... send to server.base_url() + "/v1/items" ...
//   EXPECT_EQ(server.requests().at(0).body, "...");
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/body_encoding.hpp"

namespace murmurpad::testing {

class TestCa;

struct StandInReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string content_type = "text/plain";
  std::string body;
  // The body goes out compressed this way, with the matching Content-Encoding header.
  BodyEncoding encoding = BodyEncoding::identity;
  // When not empty, the body is sent as these chunks of a chunked response, `chunk_delay`
  // apart. `before_chunk(i)` runs on the server thread before chunk i goes out, so a test can
  // hold the stream at a known point.
  std::vector<std::string> chunks;
  std::chrono::milliseconds chunk_delay{0};
  std::function<void(std::size_t index)> before_chunk;
  // Accept the request and never answer; the server waits until the client drops the
  // connection (counted by dropped_connections) or the server stops.
  bool stall = false;
  // Announces the whole body's length, sends only its first `break_off_after` bytes and closes
  // the connection: a reply that breaks off mid-body.
  std::optional<std::size_t> break_off_after;

  static StandInReply text(std::string body, int status = 200);
  static StandInReply json(std::string body, int status = 200);
  static StandInReply encoded(std::string body, BodyEncoding encoding);
  static StandInReply streamed(std::vector<std::string> chunks,
                               std::chrono::milliseconds delay = std::chrono::milliseconds(0),
                               std::string content_type = "text/event-stream");
  static StandInReply stalled();
  static StandInReply broken_off(std::string body, std::size_t sent_bytes, int status = 200);
};

// One part of a multipart/form-data body, as the server parsed it.
struct RecordedPart {
  std::string name;
  std::string file_name;
  std::string content_type;
  std::string content;
};

struct RecordedRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // the request target as sent, query included
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;                 // raw bytes; empty for multipart bodies
  std::vector<RecordedPart> parts;  // multipart/form-data parts in the order sent

  // The first header of this name, ASCII case-insensitive.
  std::optional<std::string> header(std::string_view name) const;
};

class HttpStandIn {
 public:
  using Responder = std::function<StandInReply(const RecordedRequest&)>;

  // Plain HTTP on a free port of 127.0.0.1.
  HttpStandIn();
  // HTTPS with the server certificate of the test CA.
  explicit HttpStandIn(const TestCa& ca);
  ~HttpStandIn();
  HttpStandIn(const HttpStandIn&) = delete;
  HttpStandIn& operator=(const HttpStandIn&) = delete;

  // Requests for the method and path (without query) take these replies in order; the last
  // one repeats. A path without a script answers 404.
  void on(std::string method, std::string path, std::vector<StandInReply> replies);
  void on(std::string method, std::string path, StandInReply reply);
  void on(std::string method, std::string path, Responder responder);

  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
  std::string base_url() const;
  int port() const;

  std::vector<RecordedRequest> requests() const;
  std::size_t accepted_connections() const;
  std::size_t closed_connections() const;
  // Connections of stalled requests that the client dropped while the server waited.
  std::size_t dropped_connections() const;

  // Block until that many requests arrived, or connections were closed or dropped; false
  // when the timeout passes first.
  bool wait_for_requests(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  bool wait_for_closed_connections(
      std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  bool wait_for_dropped_connections(
      std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace murmurpad::testing
