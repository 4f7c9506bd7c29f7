// run_blocking(fn): runs a blocking function on the runtime's blocking pool, so the worker
// threads stay free, and resumes the awaiting task with its result. An exception escaping `fn`
// becomes the failure text of the Result ("the join error"); should the pool be shut down with
// `fn` still queued, the failure is "task was cancelled". When the awaiting task is cancelled,
// the co_await throws operation_aborted at once; `fn` still runs to its end and its result is
// dropped.
//
// `fn` is moved to the pool thread: capture by value.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

#include "runtime/exception_text.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/result.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"

namespace murmurpad::runtime {

namespace detail {

template <class F>
Result<std::invoke_result_t<F&>> invoke_catching(F& fn) {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
      fn();
      return {};
    } else {
      return fn();
    }
  } catch (...) {
    return fail(exception_text(std::current_exception()));
  }
}

}  // namespace detail

template <class F>
asio::awaitable<Result<std::invoke_result_t<F&>>> run_blocking(F fn) {
  using Value = std::invoke_result_t<F&>;
  static_assert(!std::is_reference_v<Value>, "a blocking function must return a value");
  auto channel = oneshot<Result<Value>>();
  Runtime* runtime = Runtime::current();
  (runtime != nullptr ? *runtime : global())
      .post_blocking([fn = std::move(fn), sender = std::move(channel.first)]() mutable {
        (void)sender.send(detail::invoke_catching(fn));
      });
  auto outcome = co_await channel.second.recv();
  if (!outcome) co_return fail(JoinError::cancelled().text());
  co_return std::move(*outcome);
}

}  // namespace murmurpad::runtime
