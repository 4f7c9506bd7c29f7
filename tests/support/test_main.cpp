// The main function of every test executable. The process-wide runtime is stopped and joined
// before main returns: the static objects are destroyed after main, and a worker still running a
// task (a connection that outlived its test, a timer) would touch them while they go.
#include <gtest/gtest.h>

#include "runtime/runtime.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  murmurpad::runtime::shutdown_global_runtime();
  return status;
}
