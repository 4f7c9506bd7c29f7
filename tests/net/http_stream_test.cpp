// Streamed responses: the head first, then the body piece by piece as the server sends it.
#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "net/http_client.hpp"
#include "support/run_io.hpp"
#include "support/http_stand_in.hpp"

namespace murmurpad::net {
namespace {

namespace asio = boost::asio;
using murmurpad::testing::HttpStandIn;
using murmurpad::testing::StandInReply;
using murmurpad::testing::run_io;

// Holds the server before each chunk after the first until the test lets it go on.
class ChunkGates {
 public:
  explicit ChunkGates(std::size_t count) : gates_(count) {
    for (auto& gate : gates_) futures_.push_back(gate.get_future().share());
  }
  ~ChunkGates() { release_all(); }

  std::function<void(std::size_t)> hold() {
    return [futures = futures_](std::size_t index) {
      if (index > 0) futures[index - 1].wait_for(std::chrono::seconds(10));
    };
  }
  void release(std::size_t index) {
    if (!released_.contains(index)) gates_[index].set_value();
    released_.insert(index);
  }
  void release_all() {
    for (std::size_t i = 0; i < gates_.size(); ++i) release(i);
  }

 private:
  std::vector<std::promise<void>> gates_;
  std::vector<std::shared_future<void>> futures_;
  std::set<std::size_t> released_;
};

// Reads until `expected` bytes have arrived (the network may split a chunk).
asio::awaitable<std::string> read_bytes(HttpStream& stream, std::size_t expected) {
  std::string text;
  while (text.size() < expected) {
    auto chunk = co_await stream.next_chunk();
    if (!chunk || !*chunk) break;
    text += **chunk;
  }
  co_return text;
}

TEST(HttpStream, TheBodyArrivesChunkByChunkAsTheServerSendsIt) {
  const std::vector<std::string> events = {"data: one\n\n", "data: two\n\n", "data: three\n\n"};
  ChunkGates gates(events.size());
  HttpStandIn server;
  StandInReply reply = StandInReply::streamed(events);
  reply.before_chunk = gates.hold();
  server.on("POST", "/v1/chat/completions", reply);
  const HttpClient client = HttpClient::create().value();

  std::vector<std::string> received;
  const auto ended = run_io([&]() -> asio::awaitable<HttpResult<std::optional<std::string>>> {
    auto stream =
        co_await client.open(HttpRequest("POST", server.base_url() + "/v1/chat/completions"));
    if (!stream) co_return std::unexpected(stream.error());
    EXPECT_EQ(stream->status(), 200);
    EXPECT_EQ(stream->headers().get("content-type"), "text/event-stream");
    for (std::size_t i = 0; i < events.size(); ++i) {
      // The server holds chunk i+1 until chunk i has been read here.
      received.push_back(co_await read_bytes(*stream, events[i].size()));
      gates.release(i);
    }
    co_return co_await stream->next_chunk();
  }());

  EXPECT_EQ(received, events);
  ASSERT_TRUE(ended) << ended.error().message;
  EXPECT_FALSE(*ended);  // end of body
}

TEST(HttpStream, AnErrorStatusIsReadToTheEndAndReportedWhenAsked) {
  HttpStandIn server;
  server.on("GET", "/events", StandInReply::json(R"({"error":"overloaded"})", 503));
  const HttpClient client = HttpClient::create().value();
  HttpRequest request(server.base_url() + "/events");
  request.error_for_status = true;

  const auto opened = run_io([&]() -> asio::awaitable<std::optional<HttpError>> {
    auto stream = co_await client.open(request);
    if (stream) co_return std::nullopt;
    co_return stream.error();
  }());

  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->kind, HttpErrorKind::status);
  EXPECT_EQ(opened->status(), 503);
  EXPECT_EQ(opened->response->body, R"({"error":"overloaded"})");
}

TEST(HttpStream, DroppingAStreamMidBodyClosesItsConnection) {
  ChunkGates gates(2);
  HttpStandIn server;
  StandInReply reply = StandInReply::streamed({"first", "second"});
  reply.before_chunk = gates.hold();
  server.on("GET", "/events", reply);
  const HttpClient client = HttpClient::create().value();

  const auto first = run_io([&]() -> asio::awaitable<std::string> {
    auto stream = co_await client.open(HttpRequest(server.base_url() + "/events"));
    if (!stream) co_return "open failed: " + stream.error().message;
    co_return co_await read_bytes(*stream, 5);
  }());
  EXPECT_EQ(first, "first");
  // The stream is gone; the server may go on, and finds the client gone.
  gates.release_all();
  EXPECT_TRUE(server.wait_for_closed_connections(1));
}

TEST(HttpStream, ASlowReaderGetsALargeBodyWholeAndInOrder) {
  std::vector<std::string> chunks;
  std::string expected;
  for (int i = 0; i < 48; ++i) {
    chunks.push_back(std::string(64 * 1024, static_cast<char>('a' + i % 26)) + std::to_string(i));
    expected += chunks.back();
  }
  HttpStandIn server;
  server.on(
      "GET", "/download",
      StandInReply::streamed(chunks, std::chrono::milliseconds(0), "application/octet-stream"));
  const HttpClient client = HttpClient::create().value();

  const auto body = run_io([&]() -> asio::awaitable<std::string> {
    auto stream = co_await client.open(HttpRequest(server.base_url() + "/download"));
    if (!stream) co_return "open failed: " + stream.error().message;
    // Let the transfer run far ahead of the reader, so it has to pause and resume.
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(300));
    co_await timer.async_wait(asio::use_awaitable);
    co_return co_await read_bytes(*stream, expected.size() + 1);
  }());

  ASSERT_EQ(body.size(), expected.size());
  EXPECT_TRUE(body == expected);
}

}  // namespace
}  // namespace murmurpad::net
