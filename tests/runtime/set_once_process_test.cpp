/*
 * Checks a slot that keeps the first value it is given and refuses later ones, first from one
 * thread and then with sixteen racing to fill it. get() gives a null pointer while the slot is
 * empty and a pointer to the stored value afterwards.
 */
#include "runtime/set_once.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace murmurpad::runtime {
namespace {

// A process-wide slot, as modules declare them.
constinit SetOnce<std::function<int()>> g_hook;

// Relies on nothing having set g_hook earlier in the process, since a value once stored stays.
TEST(SetOnce, TheFirstValueWins) {
  EXPECT_EQ(g_hook.get(), nullptr);
  EXPECT_TRUE(g_hook.set([] { return 1; }));
  EXPECT_FALSE(g_hook.set([] { return 2; }));
  ASSERT_NE(g_hook.get(), nullptr);
  EXPECT_EQ((*g_hook.get())(), 1);
}

TEST(SetOnce, ManyThreadsRaceAndAllSeeTheWinner) {
  SetOnce<std::string> slot;
  constexpr int kThreads = 16;
  // Holds the threads back until all are created, so that their calls to set() overlap.
  std::atomic<bool> go = false;
  std::atomic<int> winners = 0;
  std::atomic<int> inconsistent = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      const std::string mine = "value " + std::to_string(i);
      if (slot.set(mine)) ++winners;
      // Whatever a reader sees must be complete and must not change afterwards.
      const std::string* seen = slot.get();
      // Null is accepted here, but a pointer that is given must lead to a whole string and stay
      // the same on the next call. rfind with position 0 tests for the prefix.
      if (seen != nullptr && seen->rfind("value ", 0) != 0) ++inconsistent;
      if (seen != nullptr && slot.get() != seen) ++inconsistent;
    });
  }
  go = true;
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(winners.load(), 1);
  EXPECT_EQ(inconsistent.load(), 0);
  ASSERT_TRUE(slot.is_set());
  EXPECT_FALSE(slot.set("late"));
  EXPECT_NE(*slot.get(), "late");
}

}  // namespace
}  // namespace murmurpad::runtime
