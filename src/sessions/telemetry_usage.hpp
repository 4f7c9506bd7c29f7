// The recording's usage events through the telemetry senders (GA4 and PostHog). They are
// best-effort: a failed send is dropped.
#pragma once

#include <memory>

#include "sessions/neighbours.hpp"

namespace murmurpad::sessions {

std::shared_ptr<UsageEvents> make_telemetry_usage();

}  // namespace murmurpad::sessions
