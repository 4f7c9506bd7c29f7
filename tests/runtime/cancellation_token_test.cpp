/*
 * Checks that cancelling a CancellationToken wakes its waiters and spreads downwards to child
 * tokens, but never up or sideways. Waiting coroutines take the token by value while the test
 * cancels its own object, so the tests rely on copies sharing one state.
 */
#include "runtime/cancellation_token.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "runtime/task.hpp"

namespace murmurpad::runtime {
namespace {

using namespace std::chrono_literals;

asio::awaitable<void> wait_for(CancellationToken token) {
  co_await token.cancelled();
}

TEST(CancellationToken, CancelWakesEveryWaiter) {
  Runtime runtime({.worker_threads = 2});
  CancellationToken token;
  std::vector<JoinHandle<void>> waiters;
  // The test does not wait for these tasks to reach cancelled(). One that starts after the cancel
  // must end as well, so either order gives the same result.
  for (int i = 0; i < 3; ++i) waiters.push_back(spawn(runtime.executor(), wait_for(token)));
  EXPECT_FALSE(token.is_cancelled());
  token.cancel();
  EXPECT_TRUE(token.is_cancelled());
  for (auto& waiter : waiters) EXPECT_TRUE(waiter.wait().has_value());
  // Waiting on a cancelled token ends at once.
  EXPECT_TRUE(block_on(runtime.executor(), wait_for(token)).has_value());
}

TEST(CancellationToken, CancellingReachesDescendantsOnly) {
  // The members are initialised in the order declared, so root must come before its children and
  // child before grandchild.
  struct Tree {
    CancellationToken root;
    CancellationToken child = root.child_token();
    CancellationToken grandchild = child.child_token();
    CancellationToken sibling = root.child_token();
  };
  struct Case {
    const char* cancelled;
    bool root, child, grandchild, sibling;
  };
  // Each row names the token to cancel, then the state expected of all four. Cancelling "child"
  // reaches grandchild but leaves root and sibling alone.
  const Case cases[] = {
      {"root", true, true, true, true},
      {"child", false, true, true, false},
      {"grandchild", false, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cancelled);
    // A new tree for each case, so that no cancellation carries over.
    Tree tree;
    const std::string which = c.cancelled;
    (which == "root" ? tree.root : which == "child" ? tree.child : tree.grandchild).cancel();
    EXPECT_EQ(tree.root.is_cancelled(), c.root);
    EXPECT_EQ(tree.child.is_cancelled(), c.child);
    EXPECT_EQ(tree.grandchild.is_cancelled(), c.grandchild);
    EXPECT_EQ(tree.sibling.is_cancelled(), c.sibling);
  }
}

TEST(CancellationToken, AChildOfACancelledTokenStartsCancelled) {
  CancellationToken token;
  token.cancel();
  EXPECT_TRUE(token.child_token().is_cancelled());
}

TEST(CancellationToken, AParentCancelsAChildWhoseOwnWaiterSleeps) {
  Runtime runtime({.worker_threads = 2});
  CancellationToken parent;
  // The test keeps no handle to the child token, which lives on in the coroutine's parameter. Only
  // the parent can end this wait.
  auto waiter = spawn(runtime.executor(), wait_for(parent.child_token()));
  parent.cancel();
  EXPECT_TRUE(waiter.wait().has_value());
}

}  // namespace
}  // namespace murmurpad::runtime
