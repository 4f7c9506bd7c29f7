// The fixture of the provider manager tests: a private HOME and an application host whose
// capture stream and local runtime are stand-ins.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/provider_manager.hpp"
#include "log/log.hpp"
#include "runtime/runtime.hpp"
#include "support/temp_home.hpp"

namespace murmurpad::core {

inline std::size_t count_records(const log::ScopedCapture& capture, log::Level level,
                                 std::string_view text) {
  std::size_t count = 0;
  for (const log::Record& record : capture.records()) {
    if (record.level == level && record.message == text) ++count;
  }
  return count;
}

// "ok", or the error, so that a failed expectation shows why.
inline std::string outcome(const Result<>& result) {
  return result ? "ok" : "error: " + result.error();
}

inline boost::asio::awaitable<Result<>> finish_warm_up(Result<> outcome) {
  co_return outcome;
}

class ProviderManagerTest : public ::testing::Test {
 protected:
  ProviderManagerTest() { std::filesystem::create_directories(dir()); }

  std::filesystem::path dir() const { return home_.data_dir(); }
  std::filesystem::path current_file() const { return dir() / "current_provider.txt"; }
  std::filesystem::path legacy_file() const { return dir() / "api_provider.txt"; }

  ProviderManagerHost host() {
    ProviderManagerHost host;
    host.executor = runtime_.executor();
    host.persistent_stream_running = [this] { return stream_open_.load(); };
    host.warm_up_local_model = [this] {
      ++warm_up_calls_;
      return finish_warm_up(warm_up_outcome_);
    };
    return host;
  }

  // A manager as start-up makes it.
  std::unique_ptr<ProviderManager> started_manager() {
    auto manager = std::make_unique<ProviderManager>();
    manager->with_app_handle(host());
    EXPECT_EQ(outcome(manager->load_state()), "ok");
    return manager;
  }

  murmurpad::testing::TempHome home_;
  runtime::Runtime runtime_{runtime::RuntimeOptions{.worker_threads = 1, .blocking_threads = 1}};
  std::atomic<bool> stream_open_{true};
  std::atomic<int> warm_up_calls_{0};
  Result<> warm_up_outcome_;
};

}  // namespace murmurpad::core
