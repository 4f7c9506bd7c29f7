// Runs one coroutine to its end on the application's runtime (where the HTTP engine and the
// blocking pool answer) and hands back its value; a task that ends without one fails the test.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <utility>

#include "runtime/task.hpp"

namespace murmurpad::testing {

template <class T>
T run_on_runtime(boost::asio::awaitable<T> task) {
  auto joined = runtime::block_on(std::move(task));
  EXPECT_TRUE(joined) << joined.error().text();
  return joined ? std::move(*joined) : T{};
}

}  // namespace murmurpad::testing
