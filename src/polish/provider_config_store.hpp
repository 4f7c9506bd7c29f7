// The files of the AI polishing providers: "<id>.json" in the "ai_polishing" directory of the
// settings directory, one per provider, holding its configuration with the API key in plain text.
// Writes are atomic and create the file readable by the owner only.
#pragma once

#include <functional>

#include <filesystem>
#include <string_view>

#include "polish/provider_config.hpp"
#include "runtime/result.hpp"

namespace murmurpad::polish {

// "ai_polishing" in the settings directory, created with missing parents. Failures: the settings
// directory's error, or "Failed to create AI polishing config dir: <cause>".
Result<std::filesystem::path> ensure_ai_polishing_dir();

// "<id>.json" in that directory, the id being the provider trimmed and lower-cased. The id becomes
// a file name, so only ASCII letters, digits, '_' and '-' are accepted; anything else (a path
// separator, a dot, an empty id) is refused before the directory is touched.
Result<std::filesystem::path> ai_polishing_file_path(std::string_view provider);

// The stored configuration of the provider, or its defaults when the file is missing, not UTF-8
// or not a valid configuration (such a file is moved aside first, so that a later save cannot
// destroy the key it may hold). The returned `provider` is the normalised id, an empty display
// name is the preset's, and the custom lists are normalised.
// Failures: those of the path, and "Failed to read AI polishing provider config: <cause>".
Result<AiPolishingProviderConfig> load_ai_polishing_provider_config(std::string_view provider);

// Writes the configuration (custom lists normalised, an empty display name filled in from the
// preset) to the file of its provider. Failures: those of the path, and
// "Failed to write AI polishing provider config: <cause>" (the old file then stays as it was).
Result<> save_ai_polishing_provider_config(const AiPolishingProviderConfig& config);

// Changes the stored configuration of the provider (its defaults when there is none) under one
// hold of its file's lock, so that a concurrent save of the same provider is never lost between
// the read and the write. A stored file that is not a valid configuration is moved aside first,
// as the loader does. `change` must not wait on anything. Failures: those of the loader and the
// writer.
Result<> update_ai_polishing_provider_config(
    std::string_view provider, const std::function<void(AiPolishingProviderConfig&)>& change);

}  // namespace murmurpad::polish
