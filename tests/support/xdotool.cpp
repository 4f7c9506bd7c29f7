#include "support/xdotool.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "os/process.hpp"

namespace murmurpad::testing {

void xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  os::ProcessOptions options;
  options.timeout = std::chrono::seconds(10);
  auto result = os::run_process(argv, options);
  ASSERT_TRUE(result) << result.error();
  ASSERT_TRUE(result->success()) << result->stderr_data;
}

}  // namespace murmurpad::testing
