// CancellationToken: a shared flag that tasks can wait on. Copies share the flag. A child token
// is cancelled with its parent (and with the parent's ancestors); cancelling a child leaves the
// parent alone. Cancelling is permanent.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>

namespace murmurpad::runtime {

namespace asio = boost::asio;

class CancellationToken {
 public:
  CancellationToken();

  // A new token cancelled together with this one; already cancelled if this one is.
  CancellationToken child_token() const;
  // Cancels this token and all its descendants, and wakes every task waiting on them.
  void cancel() const;
  bool is_cancelled() const;
  // Completes once the token is cancelled; throws operation_aborted when the waiting task is
  // cancelled first.
  asio::awaitable<void> cancelled() const;

 private:
  struct Node;
  explicit CancellationToken(std::shared_ptr<Node> node) : node_(std::move(node)) {}
  static asio::awaitable<void> wait(std::shared_ptr<Node> node);
  std::shared_ptr<Node> node_;
};

}  // namespace murmurpad::runtime
