/*
 * Implements the cache as a map under a reader-writer lock: lookups share it, changes take it
 * alone.
 */
#include "core/provider_config.hpp"

#include <mutex>
#include <utility>

namespace murmurpad::core {

std::optional<ProviderConfig> ProviderConfigCache::find(std::string_view provider_id) const {
  std::shared_lock lock(mutex_);
  const auto found = entries_.find(provider_id);
  if (found == entries_.end()) return std::nullopt;
  // The copy is made while the lock is held, so a later replacement or removal does not affect the
  // caller.
  return found->second;
}

void ProviderConfigCache::insert(std::string provider_id, ProviderConfig config) {
  std::unique_lock lock(mutex_);
  entries_.insert_or_assign(std::move(provider_id), std::move(config));
}

void ProviderConfigCache::remove(std::string_view provider_id) {
  std::unique_lock lock(mutex_);
  // The map's transparent comparator accepts the view directly, without building a std::string.
  if (const auto found = entries_.find(provider_id); found != entries_.end()) {
    entries_.erase(found);
  }
}

void ProviderConfigCache::clear() {
  std::unique_lock lock(mutex_);
  entries_.clear();
}

}  // namespace murmurpad::core
