/*
 * Keeps a tree of shared flags in which a parent refers to its children only weakly. cancel()
 * walks down from its own node, setting flags and waking waiters, while cancelled() parks a task
 * until its node's flag is set. The flag is atomic so that it can also be read without the node's
 * mutex.
 */
#include "runtime/cancellation_token.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "runtime/wait_queue.hpp"

namespace murmurpad::runtime {

struct CancellationToken::Node {
  std::mutex mutex;
  detail::WaitQueue waiters{mutex};
  std::atomic<bool> cancelled = false;
  // Children do not keep each other or their parent alive.
  std::vector<std::weak_ptr<Node>> children;
};

CancellationToken::CancellationToken() : node_(std::make_shared<Node>()) {}

CancellationToken CancellationToken::child_token() const {
  auto child = std::make_shared<Node>();
  // cancel() sets the flag and takes the child list under this same lock, so a new child is either
  // listed in time or born cancelled.
  std::lock_guard lock(node_->mutex);
  if (node_->cancelled) {
    child->cancelled = true;
  } else {
    // Pruning on each addition keeps short-lived children from piling up in the list.
    std::erase_if(node_->children, [](const auto& weak) { return weak.expired(); });
    node_->children.push_back(child);
  }
  return CancellationToken(std::move(child));
}

void CancellationToken::cancel() const {
  // Iterative, and never holding a parent's lock while taking a child's.
  std::vector<std::shared_ptr<Node>> pending{node_};
  while (!pending.empty()) {
    auto node = std::move(pending.back());
    pending.pop_back();
    std::vector<std::weak_ptr<Node>> children;
    {
      std::lock_guard lock(node->mutex);
      // A node cancelled earlier has already given up its children, so its subtree needs no second
      // walk.
      if (node->cancelled) continue;
      node->cancelled = true;
      node->waiters.wake_all();
      children.swap(node->children);
    }
    for (const auto& weak : children) {
      if (auto child = weak.lock()) pending.push_back(std::move(child));
    }
  }
}

bool CancellationToken::is_cancelled() const {
  return node_->cancelled;
}

asio::awaitable<void> CancellationToken::cancelled() const {
  return wait(node_);
}

// Takes the node by value so that the coroutine frame keeps it alive even if the token is
// destroyed during the wait.
asio::awaitable<void> CancellationToken::wait(std::shared_ptr<Node> node) {
  if (node->cancelled) co_return;
  auto cancelled = [&node] { return node->cancelled.load(); };
  co_await detail::park(std::shared_ptr<detail::WaitQueue>(node, &node->waiters),
                        std::make_shared<detail::Waiter>(), cancelled);
}

}  // namespace murmurpad::runtime
