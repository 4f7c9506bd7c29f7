// Asking the local speech-model runtime to load the selected model ahead of need (before a
// recording, at start-up, after a provider or model switch). No runtime manager is registered in
// this build, so the request only says so and succeeds.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

#include "log/log.hpp"
#include "runtime/result.hpp"

namespace murmurpad::transcription {

// The local model id when the current provider is the local one ("sensevoice-small" when none
// is saved or it is blank), else nullopt.
std::optional<std::string> current_local_model_id();

boost::asio::awaitable<Result<>> warm_up_local_model();

// The pre-recording warm-up: runs beside the start of a recording and only logs a failure,
// under the recording's warm-up span.
boost::asio::awaitable<void> warm_up_before_recording(std::string provider_id, log::SpanRef span);

}  // namespace murmurpad::transcription
