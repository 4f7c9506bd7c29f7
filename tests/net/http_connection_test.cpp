// Connections: reuse across tasks, the connect-phase failures and their kinds, TLS trust, and
// the shared client's settings.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "log/log.hpp"
#include "net/http_client.hpp"
#include "net/shared_http_client.hpp"
#include "support/run_io.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "support/http_stand_in.hpp"
#include "support/temp_home.hpp"
#include "support/test_ca.hpp"

namespace murmurpad::net {
namespace {

namespace asio = boost::asio;
using murmurpad::testing::HttpStandIn;
using murmurpad::testing::ScopedEnv;
using murmurpad::testing::StandInReply;
using murmurpad::testing::TestCa;
using murmurpad::testing::run_io;
using Clock = std::chrono::steady_clock;

// A socket of 127.0.0.1, closed with the object.
class LoopbackSocket {
 public:
  // The port is left at zero, so the kernel picks a free one and tests can run side by side.
  // port() asks for it afterwards.
  LoopbackSocket() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  }
  ~LoopbackSocket() { ::close(fd_); }
  // A copy would close the same descriptor a second time, perhaps after the number had been given
  // to another file.
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  int fd() const { return fd_; }
  int port() const {
    sockaddr_in address{};
    socklen_t size = sizeof(address);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port()) + "/"; }

 private:
  int fd_;
};

// A listener whose accept queue is full and never drained: the kernel drops further SYNs, so
// a new connection attempt hangs in the handshake, on this machine only.
class FullBacklogListener {
 public:
  // How many connections a backlog of zero still admits is up to the kernel, so connections are
  // added until one no longer completes, with 16 as the limit.
  FullBacklogListener() {
    EXPECT_EQ(::listen(listener_.fd(), 0), 0);
    for (int attempt = 0; attempt < 16; ++attempt) {
      // Non-blocking, so connect() returns at once and poll() can tell whether the handshake
      // finishes within 200 ms.
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      // Stored before the early return below, so the destructor closes the hanging socket too. All
      // of them stay open until then to keep the queue full.
      fillers_.push_back(fd);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<uint16_t>(listener_.port()));
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
      pollfd watch{fd, POLLOUT, 0};
      if (::poll(&watch, 1, 200) == 0) return;  // this handshake hangs: the queue is full
    }
    ADD_FAILURE() << "the accept queue never filled";
  }
  ~FullBacklogListener() {
    for (int fd : fillers_) ::close(fd);
  }

  std::string url() const { return listener_.url(); }

 private:
  LoopbackSocket listener_;
  std::vector<int> fillers_;
};

// The parameter chooses the transport: true for TLS, false for plain HTTP.
class ConnectionReuse : public ::testing::TestWithParam<bool> {};

TEST_P(ConnectionReuse, SequentialRequestsFromDifferentTasksShareOneConnection) {
  const bool tls = GetParam();
  TestCa ca;
  // Set before the client is created, since the extra CA file is read at that point.
  ScopedEnv trust("MURMURPAD_EXTRA_CA_FILE", ca.ca_file().string());
  auto server = tls ? std::make_unique<HttpStandIn>(ca) : std::make_unique<HttpStandIn>();
  server->on("GET", "/models", StandInReply::json(R"({"data":[]})"));
  const HttpClient client = HttpClient::create().value();
  runtime::Runtime runtime(runtime::RuntimeOptions{.worker_threads = 2});

  // Each call makes a new coroutine, which block_on runs as a task of its own on a runtime with
  // two workers. The lambda stays alive across both calls, as its coroutines read the captures
  // through it.
  auto request = [&]() -> asio::awaitable<HttpResult<HttpResponse>> {
    co_return co_await client.send(HttpRequest(server->base_url() + "/models"));
  };
  const auto first = runtime::block_on(runtime.executor(), request());
  // Starts only after the first request has ended, so its connection is idle and free to be used
  // again. Two requests at the same time could rightly need two connections.
  const auto second = runtime::block_on(runtime.executor(), request());

  // Checks the outer results from block_on first, because the next two lines look inside them.
  ASSERT_TRUE(first.has_value() && second.has_value());
  ASSERT_TRUE(*first) << first->error().message;
  ASSERT_TRUE(*second) << second->error().message;
  EXPECT_EQ(server->requests().size(), 2u);
  EXPECT_EQ(server->accepted_connections(), 1u);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, ConnectionReuse, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           // Names the two runs Tls and Plain in the test output in place of a
                           // bare index.
                           return param.param ? "Tls" : "Plain";
                         });

TEST(Connection, AHandshakeThatNeverCompletesFailsWithTheConnectTimeout) {
  FullBacklogListener listener;
  const HttpClient client =
      HttpClient::create({.connect_timeout = std::chrono::milliseconds(300)}).value();

  const auto start = Clock::now();
  const auto result = run_io(client.send(HttpRequest(listener.url())));
  const auto elapsed = Clock::now() - start;

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, HttpErrorKind::connect_timeout) << result.error().message;
  EXPECT_TRUE(result.error().is_connect());
  // This kind answers yes to both questions: it is a connect failure and a timeout.
  EXPECT_TRUE(result.error().is_timeout());
  // With a limit of 300 ms, the lower bound shows that the attempt really waited, and the upper
  // one that the client's own limit ended it, not the kernel's much longer retries.
  EXPECT_GE(elapsed, std::chrono::milliseconds(250));
  EXPECT_LT(elapsed, std::chrono::seconds(5));
}

TEST(Connection, ARefusedConnectionFailsAtOnceWithTheConnectKind) {
  // Bound but not listening: connections to the port are refused.
  LoopbackSocket closed_port;
  const HttpClient client = HttpClient::create().value();

  const auto start = Clock::now();
  const auto result = run_io(client.send(HttpRequest(closed_port.url() + "v1?key=k")));

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, HttpErrorKind::connect) << result.error().message;
  EXPECT_TRUE(result.error().is_connect());
  EXPECT_FALSE(result.error().is_timeout());
  // The message keeps the address up to the path and leaves out the query, which may hold a key:
  // of "v1?key=k" only "v1" may appear.
  EXPECT_NE(result.error().message.find(closed_port.url() + "v1"), std::string::npos);
  EXPECT_EQ(result.error().message.find("key=k"), std::string::npos);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

TEST(Connection, TrustsTheServerThroughTheExtraCaFile) {
  TestCa ca;
  HttpStandIn server(ca);
  server.on("GET", "/secure", StandInReply::text("trusted"));

  {
    // A file that holds no certificate is reported and ignored; the test CA stays untrusted.
    log::ScopedCapture capture;
    ScopedEnv missing("MURMURPAD_EXTRA_CA_FILE",
                      (ca.ca_file().parent_path() / "none.pem").string());
    // Creation succeeds in spite of the unusable file. The capture is already active, so it sees
    // the warning that names the variable.
    const HttpClient untrusting = HttpClient::create().value();
    EXPECT_TRUE(capture.contains(log::Level::warn, "MURMURPAD_EXTRA_CA_FILE"));
    const auto refused = run_io(untrusting.send(HttpRequest(server.base_url() + "/secure")));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, HttpErrorKind::tls) << refused.error().message;
    // A failed TLS handshake has its own kind but still counts as a connect failure, since no
    // request was sent.
    EXPECT_TRUE(refused.error().is_connect());
  }

  // A new client is needed after the change, because the one above was created without the test
  // CA.
  ScopedEnv trust("MURMURPAD_EXTRA_CA_FILE", ca.ca_file().string());
  const HttpClient client = HttpClient::create().value();
  // Both spellings reach the same server, so a certificate accepted for only one of them would
  // fail the other round.
  for (const char* host : {"127.0.0.1", "localhost"}) {
    const std::string url = "https://" + std::string(host) + ":" + std::to_string(server.port());
    const auto result = run_io(client.send(HttpRequest(url + "/secure")));
    ASSERT_TRUE(result) << host << ": " << result.error().message;
    EXPECT_EQ(result->body, "trusted");
  }
  // One request for each host. The refused attempt is not counted, as it ended in the handshake
  // before any request was sent.
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(SharedHttpClient, IsBuiltOnceWithItsLongDefaultLimits) {
  std::vector<std::future<const HttpClient*>> calls;
  for (int i = 0; i < 4; ++i) {
    // The async policy gives each call its own thread, so the first uses can overlap and would
    // expose a client built twice.
    calls.push_back(std::async(std::launch::async, [] { return &shared_http_client(); }));
  }
  std::set<const HttpClient*> clients;
  // Equal addresses collapse in the set, so a size of one means that all four threads got the same
  // object.
  for (auto& call : calls) clients.insert(call.get());
  ASSERT_EQ(clients.size(), 1u);
  EXPECT_EQ(*clients.begin(), &shared_http_client());

  EXPECT_EQ(shared_http_client().options().connect_timeout, std::chrono::seconds(30));
  // The limit for a whole request is 720 hours, or thirty days, so in practice a request that
  // needs a shorter one has to bring its own.
  EXPECT_EQ(shared_http_client().options().total_timeout, std::chrono::hours(24 * 30));
}

}  // namespace
}  // namespace murmurpad::net
