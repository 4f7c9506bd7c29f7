// The WebSocket client against the loopback WebSocket stand-in: the upgrade, both directions of
// messages, the peer's close, a refused upgrade, and the limits on a stalled server.
#include "net/websocket_client.hpp"

#include <gtest/gtest.h>

#include "runtime/fake_clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "support/temp_home.hpp"
#include "support/test_ca.hpp"
#include "support/ws_stand_in.hpp"

namespace murmurpad::net {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using murmurpad::testing::ScopedEnv;
using murmurpad::testing::WsFrame;
using murmurpad::testing::WsReply;
using murmurpad::testing::WsStandIn;

template <class T>
T run(asio::awaitable<T> task) {
  auto outcome = runtime::spawn(runtime::global().executor(), std::move(task)).wait();
  if (!outcome) throw std::runtime_error(outcome.error().text());
  return std::move(*outcome);
}

class WebSocketClient : public ::testing::Test {
 protected:
  WebSocketClient() : ca_env("MURMURPAD_EXTRA_CA_FILE", ca.ca_file().string()), server(ca) {}

  murmurpad::testing::TestCa ca;
  ScopedEnv ca_env;
  WsStandIn server;
};

// Connects, sends a text and a binary message, then reads until the stream ends.
asio::awaitable<std::vector<WebSocketMessage>> exchange(std::string url) {
  HttpHeaders headers;
  headers.add("X-Api-Key", "secret");
  auto connection = co_await WebSocketConnection::connect(url, headers);
  std::vector<WebSocketMessage> messages;
  if (!connection) {
    ADD_FAILURE() << connection.error().message;
    co_return messages;
  }
  auto sent_text = co_await connection->send_text("{\"hello\":1}");
  EXPECT_TRUE(sent_text);
  auto sent_binary = co_await connection->send_binary(std::string("\x00\x01\x02", 3));
  EXPECT_TRUE(sent_binary);
  for (;;) {
    auto message = co_await connection->receive();
    if (!message) {
      ADD_FAILURE() << message.error().message;
      break;
    }
    if (!*message) break;
    messages.push_back(std::move(**message));
  }
  co_return messages;
}

TEST_F(WebSocketClient, ExchangesMessagesOverTlsAndReportsThePeersClose) {
  server.on_frame([](const WsFrame& frame, std::size_t index) -> std::vector<WsReply> {
    if (index == 0) return {WsReply::text("got " + frame.bytes)};
    return {WsReply::binary(frame.bytes), WsReply::close(4001, "done")};
  });
  const auto messages = run(exchange(server.url() + "/stream?model=x"));
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].kind, WebSocketMessageKind::text);
  EXPECT_EQ(messages[0].data, "got {\"hello\":1}");
  EXPECT_EQ(messages[1].kind, WebSocketMessageKind::binary);
  EXPECT_EQ(messages[1].data, std::string("\x00\x01\x02", 3));
  EXPECT_EQ(messages[2].kind, WebSocketMessageKind::close);
  EXPECT_EQ(messages[2].close_code, 4001);
  EXPECT_EQ(messages[2].close_reason, "done");

  const auto handshake = server.handshakes().at(0);
  EXPECT_EQ(handshake.target, "/stream?model=x");
  EXPECT_EQ(handshake.header("X-Api-Key"), "secret");
  EXPECT_FALSE(handshake.header("Sec-WebSocket-Extensions"));
  const auto frames = server.frames();
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames[0].kind, WsFrame::Kind::text);
  EXPECT_EQ(frames[1].kind, WsFrame::Kind::binary);
}

TEST_F(WebSocketClient, ARefusedUpgradeKeepsTheAnswer) {
  server.reject_upgrade(403, "key rejected");
  const auto connected = run(WebSocketConnection::connect(server.url() + "/x", {}));
  ASSERT_FALSE(connected);
  ASSERT_TRUE(connected.error().response);
  EXPECT_EQ(connected.error().response->status, 403);
  EXPECT_EQ(connected.error().response->body, "key rejected");
  EXPECT_EQ(connected.error().response->headers.get("Content-Type"), "text/plain");
}

TEST(WebSocketUrl, PlainTextToAnotherHostIsRefusedBeforeAnyLookup) {
  const auto connected = run(WebSocketConnection::connect("ws://speech.invalid/x?token=abc", {}));
  ASSERT_FALSE(connected);
  EXPECT_EQ(connected.error().message, "ws:// is allowed only for this machine; use wss://");
  const auto bad = run(WebSocketConnection::connect("https://127.0.0.1/x?token=abc", {}));
  EXPECT_EQ(bad.error().message, "invalid WebSocket URL (https://127.0.0.1/x)");
}

TEST(WebSocketPlain, LoopbackWsWorks) {
  WsStandIn plain;
  plain.on_frame([](const WsFrame&, std::size_t) { return std::vector{WsReply::drop()}; });
  const auto messages = run(exchange(plain.url() + "/"));
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(plain.connections(), 1u);
}

TEST_F(WebSocketClient, AStalledUpgradeEndsAtTheConnectLimit) {
  server.stall_upgrade();
  runtime::FakeClock clock;
  WebSocketOptions options;
  options.clock = &clock;
  auto handle = runtime::spawn(runtime::global().executor(),
                               WebSocketConnection::connect(server.url() + "/", {}, options));
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(30s - 1ms);
  EXPECT_FALSE(handle.is_finished());
  clock.advance(1ms);
  auto outcome = handle.wait();
  ASSERT_TRUE(outcome);
  ASSERT_FALSE(*outcome);
  EXPECT_TRUE(outcome->error().timed_out);
  EXPECT_EQ(outcome->error().message, "WebSocket connection timed out (" + server.url() + "/)");
}

asio::awaitable<std::pair<WebSocketResult<void>, WebSocketResult<void>>> close_then_send(
    WebSocketConnection connection) {
  auto closed = co_await connection.close();
  auto sent = co_await connection.send_text("late");
  co_return std::make_pair(std::move(closed), std::move(sent));
}

TEST_F(WebSocketClient, AClosingHandshakeWithoutAnswerEndsAtTheCloseLimit) {
  server.stop_reading_after(0);
  runtime::FakeClock clock;
  WebSocketOptions options;
  options.clock = &clock;
  auto connection = run(WebSocketConnection::connect(server.url() + "/", {}, options));
  ASSERT_TRUE(connection) << connection.error().message;
  auto handle = runtime::spawn(runtime::global().executor(), close_then_send(*connection));
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(5s - 1ms);
  EXPECT_FALSE(handle.is_finished());
  clock.advance(1ms);
  auto outcome = handle.wait();
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->first.error().timed_out);
  EXPECT_EQ(outcome->second.error().message, "Sending after closing is not allowed");
}

// Reads until the peer's close, then sends once more.
asio::awaitable<WebSocketResult<void>> send_after_peer_close(WebSocketConnection connection) {
  for (;;) {
    auto message = co_await connection.receive();
    if (!message || !*message || (*message)->kind == WebSocketMessageKind::close) break;
  }
  co_return co_await connection.send_text("late");
}

TEST_F(WebSocketClient, ASendAfterThePeersCloseReportsTheClosingText) {
  server.on_frame([](const WsFrame&, std::size_t) -> std::vector<WsReply> {
    return {WsReply::close(1000, "bye")};
  });
  auto connection = run(WebSocketConnection::connect(server.url() + "/", {}));
  ASSERT_TRUE(connection) << connection.error().message;
  ASSERT_TRUE(run(connection->send_text("first")));
  auto sent = run(send_after_peer_close(*connection));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message, "Sending after closing is not allowed");
}

asio::awaitable<void> read_until_the_end(WebSocketConnection connection) {
  for (;;) {
    auto message = co_await connection.receive();
    if (!message || !*message) co_return;
  }
}

// Sends while another task reads, until a send fails.
asio::awaitable<WebSocketResult<void>> send_while_reading(WebSocketConnection connection) {
  runtime::spawn_detached(co_await asio::this_coro::executor, read_until_the_end(connection));
  for (int sent = 0; sent < 100000; ++sent) {
    auto outcome = co_await connection.send_text("audio");
    if (!outcome) co_return outcome;
  }
  co_return WebSocketResult<void>();
}

// The peer's close arrives while the client keeps sending: the send that fails, whether during
// the closing handshake or after it, reports the closing text (a service that ends its session
// early is not a broken connection).
TEST_F(WebSocketClient, ASendDuringThePeersCloseReportsTheClosingText) {
  server.on_frame([](const WsFrame&, std::size_t index) -> std::vector<WsReply> {
    if (index == 20) return {WsReply::close(1000, "bye")};
    return {};
  });
  for (int round = 0; round < 5; ++round) {
    auto connection = run(WebSocketConnection::connect(server.url() + "/", {}));
    ASSERT_TRUE(connection) << connection.error().message;
    auto sent = run(send_while_reading(*connection));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().message, "Sending after closing is not allowed") << round;
  }
}

}  // namespace
}  // namespace murmurpad::net
