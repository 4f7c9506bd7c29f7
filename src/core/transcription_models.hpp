// The transcription model identifiers each provider offers.
#pragma once

#include <string>
#include <vector>

#include "core/api_provider.hpp"

namespace murmurpad::core {

// The provider's model identifiers in their fixed order (a fresh list on each call). The first
// entry is not necessarily the provider's default model; the provider descriptors name that.
std::vector<std::string> provider_models(ApiProvider provider);

}  // namespace murmurpad::core
