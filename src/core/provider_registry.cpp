/*
 * Fills a map of shared provider descriptors from the built-in list and answers lookups by
 * identifier, with null for an unknown one.
 */
#include "core/provider_registry.hpp"

#include <utility>

namespace murmurpad::core {

void ProviderRegistry::register_provider_descriptor(
    std::shared_ptr<const ProviderDescriptor> descriptor) {
  // The id is copied out before the descriptor is moved from; the pointer must not be null, as it
  // is dereferenced here.
  std::string id(descriptor->provider_id());
  descriptors_.insert_or_assign(std::move(id), std::move(descriptor));
}

std::shared_ptr<const ProviderDescriptor> ProviderRegistry::lookup_provider_descriptor(
    std::string_view provider_id) const {
  const auto found = descriptors_.find(provider_id);
  return found == descriptors_.end() ? nullptr : found->second;
}

ProviderRegistry build_provider_registry() {
  ProviderRegistry registry;
  for (auto& descriptor : builtin_provider_descriptors()) {
    registry.register_provider_descriptor(std::move(descriptor));
  }
  return registry;
}

}  // namespace murmurpad::core
