// The current transcription provider as an ApiProvider value, for code that needs the
// enumeration rather than the identifier text the provider manager keeps.
#pragma once

#include "core/api_provider.hpp"
#include "runtime/result.hpp"

namespace murmurpad::core {

// The process-wide provider manager's current provider. An identifier that ApiProvider does not
// know is logged and answered with "Unknown provider: <id>".
Result<ApiProvider> get_api_provider_from_state_or_file();

}  // namespace murmurpad::core
