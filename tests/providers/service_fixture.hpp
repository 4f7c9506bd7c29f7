// The set-up of the service tests: a private HOME, one loopback stand-in for the Groq and
// Mistral hosts (plain, or TLS with the test CA), a fake clock for the services' waits, a test
// recording on disk, and a log capture that every test checks for key material at its end.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/app_state.hpp"
#include "log/log.hpp"
#include "runtime/fake_clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "support/http_stand_in.hpp"
#include "support/temp_home.hpp"
#include "support/test_ca.hpp"

namespace murmurpad::providers::testing {

inline constexpr const char* kGroqKey = "gsk_test_0123456789abcdef";
inline constexpr const char* kMistralKey = "mistral-test-0123456789abcdef";
// Where the Groq service takes its transcription requests.
inline constexpr const char* kGroqPath = "/openai/v1/audio/transcriptions";

// The CA of every TLS test of the process: the shared HTTP client is built once per process and
// trusts the extra certificates named when it was built.
const murmurpad::testing::TestCa& process_test_ca();

class ServiceTest : public ::testing::Test {
 public:
  ServiceTest() : ServiceTest(false) {}
  explicit ServiceTest(bool tls);
  ~ServiceTest() override;
  void TearDown() override;

  template <class T>
  runtime::JoinHandle<T> start(boost::asio::awaitable<T> task) {
    return runtime::spawn(runtime::global().executor(), std::move(task));
  }
  template <class T>
  T run(boost::asio::awaitable<T> task) {
    auto handle = start(std::move(task));
    auto outcome = handle.wait();
    if (!outcome) throw std::runtime_error(outcome.error().text());
    return std::move(*outcome);
  }
  // Lets the task sleep through each wait in turn, checking that it asks for exactly that long,
  // then waits for its outcome.
  template <class T>
  T run_with_waits(boost::asio::awaitable<T> task,
                   const std::vector<std::chrono::milliseconds>& waits) {
    auto handle = start(std::move(task));
    for (const auto wait : waits) pass_wait(wait);
    auto outcome = handle.wait();
    if (!outcome) throw std::runtime_error(outcome.error().text());
    EXPECT_EQ(clock.sleepers(), 0u);
    return std::move(*outcome);
  }
  void pass_wait(std::chrono::milliseconds wait);

  // Log messages at info and above of the API clients, in order.
  std::vector<std::string> api_log() const;
  bool logged(std::string_view text) const;

  murmurpad::testing::TempHome home;
  const murmurpad::testing::TestCa* ca = nullptr;  // set for TLS
  std::unique_ptr<murmurpad::testing::ScopedEnv> ca_env;
  std::unique_ptr<murmurpad::testing::HttpStandIn> server;
  std::unique_ptr<murmurpad::testing::ScopedEnv> groq_url;
  std::unique_ptr<murmurpad::testing::ScopedEnv> mistral_url;
  runtime::FakeClock clock;
  core::AppState state;
  std::string audio_path;
  std::string audio;
  log::ScopedCapture capture;
  // Further keys a test uses; no log record may hold any of them either.
  std::vector<std::string> secrets;
};

class TlsServiceTest : public ServiceTest {
 protected:
  TlsServiceTest() : ServiceTest(true) {}
};

}  // namespace murmurpad::providers::testing
