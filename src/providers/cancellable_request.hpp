// Requests sent while watching for the user's cancel, under the names the provider clients use.
#pragma once

#include "net/cancellable_request.hpp"

namespace murmurpad::providers {

using net::await_request_or_cancel;
using net::CancellableRequestResult;
using net::kCancelCheckInterval;
using net::kCancelledByUser;
using net::RequestFailure;
using net::send_cancellable_request;

}  // namespace murmurpad::providers
