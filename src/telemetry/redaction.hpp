// Redaction of the free texts (error messages) that usage events carry.
#pragma once

#include <string>
#include <string_view>

namespace murmurpad::telemetry {

// Replaces file paths by "[PATH]", IPv4 addresses by "[IP]", e-mail addresses by "[EMAIL]" and
// token-like runs of 32 or more word characters by "[REDACTED]", in that order, then keeps at
// most 200 characters (followed by "..." when cut).
std::string redact_sensitive_text(std::string_view text);

}  // namespace murmurpad::telemetry
