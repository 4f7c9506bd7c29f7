// The provider registry: the provider descriptors keyed by their identifier (exact,
// case-sensitive). Cheap to build and read-only once built, so any component may build its own.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/provider_descriptor.hpp"

namespace murmurpad::core {

class ProviderRegistry {
 public:
  // Keyed by the descriptor's provider_id(); replaces a descriptor registered under the same id.
  void register_provider_descriptor(std::shared_ptr<const ProviderDescriptor> descriptor);
  // The descriptor of the identifier, or null.
  std::shared_ptr<const ProviderDescriptor> lookup_provider_descriptor(
      std::string_view provider_id) const;

 private:
  std::map<std::string, std::shared_ptr<const ProviderDescriptor>, std::less<>> descriptors_;
};

// A registry of the eight built-in descriptors.
ProviderRegistry build_provider_registry();

}  // namespace murmurpad::core
