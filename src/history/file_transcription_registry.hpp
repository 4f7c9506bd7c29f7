// The running file transcriptions by the front end's task id, so that the user can cancel one.
// Each registration opens a one-slot broadcast channel: the registry keeps its sender, the
// request its receiver. Cancelling sends on it; removing the entry closes it; either wakes the
// request's wait_for_cancellation.
//
// A registration carries a token of its own: a request that ends removes its entry only while
// the entry is still its own, so an older request of a reused task id never cancels the newer
// one that replaced it.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/broadcast.hpp"

namespace murmurpad::history {

inline constexpr std::string_view kRegistryTarget =
    "murmurpad_speech::modules::file_transcription_registry";

struct CancelSignal {};
using CancelReceiver = runtime::BroadcastReceiver<CancelSignal>;

struct TaskRegistration {
  CancelReceiver receiver;
  std::uint64_t token = 0;
};

// Registers the id, cancelling (and replacing) a request registered under it before.
boost::asio::awaitable<TaskRegistration> register_transcription_task(std::string task_id);
// Removes the id's entry when it is the one `token` registered; logs either way.
boost::asio::awaitable<void> unregister_transcription_task(std::string task_id,
                                                           std::uint64_t token);
// Signals the id's request and removes its entry; false when the id is not registered.
boost::asio::awaitable<bool> cancel_transcription_task(std::string task_id);

// True when the receiver counts as cancelled now (a message, the closed channel or a lag),
// without waiting.
bool cancellation_pending(CancelReceiver& receiver);
// Completes once the receiver counts as cancelled; never otherwise. The receiver must outlive it.
boost::asio::awaitable<void> wait_for_cancellation(CancelReceiver& receiver);

}  // namespace murmurpad::history
