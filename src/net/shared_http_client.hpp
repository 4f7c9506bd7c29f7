// The one process-wide HTTP client that provider clients, transcription services, polishing,
// translation and connection tests send through, so they share one connection pool.
#pragma once

#include "net/http_client.hpp"

namespace murmurpad::net {

// Built on the first call, from whichever thread makes it (concurrent first calls wait for the
// one build): connect timeout 30 seconds, total timeout 30 days; a caller that needs a shorter
// limit sets it on its request. Stops the program with "Failed to build HTTP client" when the
// client cannot be built.
const HttpClient& shared_http_client();

}  // namespace murmurpad::net
