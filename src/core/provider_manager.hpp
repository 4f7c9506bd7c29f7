// The provider manager: the process-wide owner of the current transcription provider. It keeps
// the current provider identifier in memory and in "current_provider.txt" in the settings
// directory, checks identifiers against the provider registry, holds the provider configuration
// cache, announces the release of the local model runtime when the user leaves the local
// provider and warms that runtime when the user enters it.
//
// One manager serves the process: start-up builds, loads and installs it
// (initialize_provider_manager); everything else reaches it through global_provider_manager().
// A manager without the application's host (one used before start-up, or a bare
// ProviderManager) keeps the current provider in memory only and never writes a file.
//
// Operations that write log records do so inside an info-level span named after the operation,
// target kProviderManagerLogTarget; the steps of an operation take its span as their parent.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "core/provider_config.hpp"
#include "core/provider_registry.hpp"
#include "log/log.hpp"
#include "runtime/result.hpp"

namespace murmurpad::core {

inline constexpr std::string_view kProviderManagerLogTarget =
    "murmurpad_speech::modules::provider_manager";

// What the running application lends the manager. The audio and transcription components own
// the capture stream and the local runtime; these hooks reach them without core depending on
// those modules.
struct ProviderManagerHost {
  // The application's asynchronous runtime, where the local runtime warm-up runs. Required.
  boost::asio::any_io_executor executor;
  // Whether the persistent capture stream is open; an empty hook counts as closed.
  std::function<bool()> persistent_stream_running;
  // Warms the local model runtime; an empty hook means there is nothing to warm.
  std::function<boost::asio::awaitable<Result<>>()> warm_up_local_model;
};

class ProviderManager {
 public:
  // No host, current provider "groq", an empty configuration cache, a fresh registry.
  ProviderManager();
  ProviderManager(const ProviderManager&) = delete;
  ProviderManager& operator=(const ProviderManager&) = delete;

  // Attaches the application's host, replacing an earlier one.
  void with_app_handle(ProviderManagerHost host);
  bool has_app_handle() const;

  // Loads the current provider from "current_provider.txt" ("groq" when it cannot be read) and
  // migrates the legacy "api_provider.txt" when the current file cannot be read. Failure without
  // a host: "App handle not initialized".
  Result<> load_state();

  // The current identifier when the registry knows it; otherwise "groq", with the warning
  // "Unknown provider '<id>', falling back to 'groq'" on every call (the stored identifier is
  // kept until a valid provider is set).
  std::string get_current_provider() const;

  // Makes a registered provider (exact identifier) current, announces leaving the local provider,
  // starts the local runtime warm-up when entering it, and with a host saves the file. Failures:
  // "Unknown provider: <id>" (nothing changed), and the file errors of save_current_provider_file,
  // after which the new provider stays current in memory.
  Result<> set_current_provider(std::string_view provider_id, const log::SpanRef& parent = nullptr);

  // "current_provider.txt" in the settings directory, or the directory's error.
  Result<std::filesystem::path> get_current_provider_file_path() const;
  // The trimmed content, possibly empty. Failures: "Current provider file does not exist" (also
  // for content that is not UTF-8), "Failed to read current provider file: <cause>".
  Result<std::string> load_current_provider_file() const;
  // Writes the identifier as the whole file, atomically and private to the owner. Failure:
  // "Failed to write current provider file: <cause>", or the directory's error.
  Result<> save_current_provider_file(std::string_view provider_id) const;

  // The steps of set_current_provider, with its span as parent.
  void release_local_model_if_switching(std::string_view previous_provider,
                                        std::string_view new_provider,
                                        const log::SpanRef& parent = nullptr) const;
  void warm_local_runtime_if_needed(std::string_view new_provider,
                                    const log::SpanRef& parent = nullptr) const;

  // The configuration cache, filled by the transcription side on first use of a provider.
  ProviderConfigCache& configs() { return configs_; }
  // Drops the provider's cached configuration (an identifier without an entry changes nothing).
  void invalidate_provider_cache(std::string_view provider_id) { configs_.remove(provider_id); }
  void invalidate_all_cache() { configs_.clear(); }

  const ProviderRegistry& registry() const { return registry_; }

 private:
  std::shared_ptr<const ProviderManagerHost> host() const;
  // nullopt when the file is missing or is not text.
  Result<std::optional<std::string>> read_current_provider_file() const;
  void migrate_legacy_provider_file(const log::SpanRef& span);

  mutable std::mutex host_mutex_;
  std::shared_ptr<const ProviderManagerHost> host_;
  mutable std::shared_mutex current_mutex_;
  std::string current_provider_;
  ProviderConfigCache configs_;
  const ProviderRegistry registry_;
};

// The process-wide manager. Asked before start-up installed one, it installs a manager without a
// host, with the warning "Provider manager accessed before initialization, using default"; that
// one then stays for the life of the process.
std::shared_ptr<ProviderManager> global_provider_manager();

// Start-up: builds a manager with the host, loads its state (a failure is logged as
// "Failed to load provider state: <error>. Using defaults.") and installs it unless a manager is
// installed already, in which case the earlier one stays.
void initialize_provider_manager(ProviderManagerHost host);

// The current provider of the process-wide manager.
std::string current_provider_id();

// Drops the provider's cached configuration in the process-wide manager, after its key or model
// was saved.
void refresh_provider_configs(std::string_view provider_id);

}  // namespace murmurpad::core
