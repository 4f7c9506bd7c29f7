// The pipeline's chat requests sent through the AI polishing client: the request as polishing
// and AI editing build it, the reply with its timings, and the dictation's own cancel.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "pipeline/chat_request.hpp"
#include "runtime/result.hpp"

namespace murmurpad::pipeline {

// Cancelled by the request's session (the sessionless scope without one).
boost::asio::awaitable<Result<ChatReply>> send_chat_request(ChatRequest request);

}  // namespace murmurpad::pipeline
