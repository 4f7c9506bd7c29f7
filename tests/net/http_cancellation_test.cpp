// Cancelling requests: an aborted task, a lost timeout race and an emitted cancellation signal
// each end the transfer at once and close its connection; limits end requests with the kind
// that names them; a context destroyed mid-request leaves nothing behind.
#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <future>
#include <thread>

#include "net/http_client.hpp"
#include "support/run_io.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "runtime/timeout.hpp"
#include "support/http_stand_in.hpp"

namespace murmurpad::net {
namespace {

namespace asio = boost::asio;
using murmurpad::testing::HttpStandIn;
using murmurpad::testing::StandInReply;
using murmurpad::testing::run_io;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Gives each test a server whose /stall route takes a request and never answers it. A request to
// it therefore ends only through what the test does: a cancellation, a limit or the loss of its
// context.
class Cancellation : public ::testing::Test {
 protected:
  Cancellation() { server_.on("POST", "/stall", StandInReply::stalled()); }

  HttpRequest stalled_request() const {
    HttpRequest request("POST", server_.base_url() + "/stall");
    request.body = "audio";
    return request;
  }

  // Declared before client_ and so destroyed after it: the client never outlives the server it
  // talks to.
  HttpStandIn server_;
  HttpClient client_ = HttpClient::create().value();
};

TEST_F(Cancellation, AnAbortedTaskEndsItsRequestAtOnceAndDropsTheConnection) {
  runtime::Runtime runtime(runtime::RuntimeOptions{.worker_threads = 2});
  std::promise<HttpResult<HttpResponse>> outcome;
  // Named: the coroutine reads its captures from the closure, which must outlive it.
  auto body = [&]() -> asio::awaitable<void> {
    // Kept before any further co_await: after an abort those throw.
    outcome.set_value(co_await client_.send(stalled_request()));
  };
  auto task = runtime::spawn(runtime.executor(), body());
  // Waits until the server has the request, so that the abort meets a running transfer and not one
  // still to be started.
  ASSERT_TRUE(server_.wait_for_requests(1));

  const auto aborted_at = Clock::now();
  task.abort();
  auto result = outcome.get_future();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_LT(Clock::now() - aborted_at, milliseconds(200));

  const auto value = result.get();
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().kind, HttpErrorKind::cancelled) << value.error().message;
  EXPECT_TRUE(server_.wait_for_dropped_connections(1));
  // The task ends normally in spite of the abort: send() returned the cancellation as an error
  // value, and the coroutine then ran to its end without another co_await.
  EXPECT_TRUE(task.wait().has_value());
}

TEST_F(Cancellation, ALostTimeoutRaceCancelsTheRequest) {
  runtime::Runtime runtime(runtime::RuntimeOptions{.worker_threads = 2});
  const auto started = Clock::now();
  const auto timed =
      runtime::block_on(runtime.executor(),
                        runtime::with_timeout(milliseconds(100), client_.send(stalled_request())));
  const auto elapsed = Clock::now() - started;

  // The result has layers: the outer one comes from block_on, the next from with_timeout and is
  // empty when the deadline wins, and the request's own result would sit inside that.
  ASSERT_TRUE(timed.has_value());
  EXPECT_FALSE(timed->has_value());  // the deadline won
  EXPECT_GE(elapsed, milliseconds(100));
  // The race awaits its loser: a request that ignored the cancellation would hold the answer
  // until the stalled server gave up, which it never does.
  EXPECT_LT(elapsed, std::chrono::seconds(3));
  EXPECT_TRUE(server_.wait_for_dropped_connections(1));
}

TEST_F(Cancellation, EveryCancellationTypeStopsTheTransfer) {
  for (const auto type : {asio::cancellation_type::terminal, asio::cancellation_type::partial,
                          asio::cancellation_type::total}) {
    asio::io_context io;
    asio::cancellation_signal signal;
    std::optional<HttpResult<HttpResponse>> outcome;
    // The closure itself is passed, not the awaitable it returns, so co_spawn keeps it and its
    // captures alive while the coroutine runs.
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          // A coroutine started with co_spawn reacts only to terminal cancellation by default.
          // Without this line the partial and total rounds would never reach the request.
          co_await asio::this_coro::reset_cancellation_state(asio::enable_total_cancellation());
          outcome = co_await client_.send(stalled_request());
        },
        asio::bind_cancellation_slot(signal.slot(), asio::detached));
    // Requests add up over the rounds, so each round waits for one more than it found. Reading the
    // count here is early enough, because the coroutine cannot send anything until io is run
    // below.
    const std::size_t seen = server_.requests().size();
    while (server_.requests().size() == seen) io.run_one_for(milliseconds(10));

    signal.emit(type);
    const auto emitted_at = Clock::now();
    // The coroutine resumes only while io runs, so io is driven until the outcome arrives. The
    // five seconds keep a cancellation that is ignored from hanging the test.
    while (!outcome && Clock::now() - emitted_at < std::chrono::seconds(5)) {
      io.run_one_for(milliseconds(10));
    }
    // Prints the type's number, which tells the rounds apart when one fails.
    ASSERT_TRUE(outcome) << static_cast<int>(type);
    ASSERT_FALSE(*outcome);
    EXPECT_EQ(outcome->error().kind, HttpErrorKind::cancelled);
  }
  EXPECT_TRUE(server_.wait_for_dropped_connections(3));
}

TEST_F(Cancellation, TheConnectTimeoutNeverCutsOffAServerThatAcceptedButIsSlow) {
  // The connect limit of 500 ms passes three times over within the 1500 ms deadline. If it also
  // covered the wait for an answer, the request would end first and the inner result would not be
  // empty.
  const HttpClient client = HttpClient::create({.connect_timeout = milliseconds(500)}).value();
  runtime::Runtime runtime(runtime::RuntimeOptions{.worker_threads = 2});

  const auto timed =
      runtime::block_on(runtime.executor(),
                        runtime::with_timeout(milliseconds(1500), client.send(stalled_request())));

  ASSERT_TRUE(timed.has_value());
  // The message is evaluated only when the expectation fails, which is when *timed holds a result
  // to read.
  EXPECT_FALSE(timed->has_value()) << "the request ended by itself: " << (*timed)->error().message;
}

TEST_F(Cancellation, ARequestLimitEndsItWithTheTimeoutKind) {
  HttpRequest request = stalled_request();
  request.timeout = milliseconds(300);

  const auto started = Clock::now();
  const auto result = run_io(client_.send(request));

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, HttpErrorKind::timeout) << result.error().message;
  // The kind decides both answers: a limit that runs out after the connection is made is a timeout
  // but no connect failure, whereas connect_timeout counts as both.
  EXPECT_TRUE(result.error().is_timeout());
  EXPECT_FALSE(result.error().is_connect());
  // The bound lies 50 ms under the limit of 300, so a timer that fires slightly early still
  // passes.
  EXPECT_GE(Clock::now() - started, milliseconds(250));
  EXPECT_TRUE(server_.wait_for_dropped_connections(1));
}

TEST_F(Cancellation, AContextDestroyedMidRequestStopsTheTransfer) {
  bool resumed = false;
  {
    asio::io_context io;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          (void)co_await client_.send(stalled_request());
          // Must never run: destroying io destroys the suspended coroutine instead of resuming it,
          // so no error result is delivered and the transfer has to be stopped by the clean-up
          // itself.
          resumed = true;
        },
        asio::detached);
    while (server_.requests().empty()) io.run_one_for(milliseconds(10));
  }
  EXPECT_FALSE(resumed);
  EXPECT_TRUE(server_.wait_for_dropped_connections(1));
}

}  // namespace
}  // namespace murmurpad::net
