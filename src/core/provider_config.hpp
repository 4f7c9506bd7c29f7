// A provider's effective configuration, and the in-memory cache of them that the provider manager
// holds. The transcription side fills the cache from the provider's setting files on first use;
// the configuration commands drop entries after a key, model or provider change so that the next
// use reads the files again.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace murmurpad::core {

struct ProviderConfig {
  std::string provider_id;
  std::string model;
  // For volcanoengine the credentials JSON. A secret: never log it.
  std::optional<std::string> api_key;
  // "language", "vocabulary", and for qwen "base_url" and "region"; a key is absent when its
  // setting file could not be read.
  std::map<std::string, std::string> settings;

  bool operator==(const ProviderConfig&) const = default;
};

// Provider identifier (exact) -> configuration. Safe to use from any thread; each operation holds
// the lock only for its own lookup or change, so callers build configurations without it.
class ProviderConfigCache {
 public:
  std::optional<ProviderConfig> find(std::string_view provider_id) const;
  // Inserts, or replaces an entry another caller inserted meanwhile.
  void insert(std::string provider_id, ProviderConfig config);
  // Removing an identifier that has no entry changes nothing.
  void remove(std::string_view provider_id);
  void clear();

 private:
  mutable std::shared_mutex mutex_;
  std::map<std::string, ProviderConfig, std::less<>> entries_;
};

}  // namespace murmurpad::core
